// The test-control API under /__sim/: faults, switches, reset and what was recorded.
#include "app.h"
#include "records.h"

namespace sim {

namespace {

void answer(httplib::Response& res, int status, const json::value& body) {
    res.status = status;
    res.set_content(dump(body), "application/json");
}

bool loopback(const std::string& addr) {
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1" || addr.rfind("127.", 0) == 0;
}

// Reads a parameter from the JSON body, else from the query string.
const json::value* param(const json::value& body, const httplib::Request& req, const char* name,
                         json::value& scratch) {
    // The body wins over the query string when both carry the name.
    if (const json::value* v = member(body, name))
        return v;
    if (req.has_param(name)) {
        // A query value becomes a JSON string held in the caller's scratch, because a pointer is
        // returned and it must point at something that outlives this call. The next query lookup
        // through the same scratch overwrites it, so a result has to be converted before another
        // parameter is read.
        scratch = json::string(req.get_param_value(name));
        return &scratch;
    }
    return nullptr;
}

} // namespace

// Does not lock: both callers, the clear-faults and reset routes, already hold m_faultLock. Once
// m_dropAfterCommit is 0 the kinds and retries of that fault are no longer consulted, so they are
// left as they were and /state still lists the kinds.
void App::clearFaults() {
    m_down = false;
    m_latencyMs = 0;
    m_rules.clear();
    m_dropAfterCommit = 0;
    // Pending shadows have to go too, or a request cut just before the clear would still have its
    // resend dropped.
    m_shadows.clear();
    // Only the switch is turned off; the probabilities and the generator stay until the next
    // /random-faults replaces the whole struct.
    m_random.on = false;
}

// Called by App::handle before it logs the request or applies faults, so these routes keep
// answering while the simulator is down and never show up in /requests. It is one chain of route
// tests: each branch reads its parameters, checks them, and only then changes state under the lock
// that guards it.
void App::handleAdmin(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    if (!loopback(req.remote_addr)) {
        answer(res, 403, json::object{{"message", "La API de control solo responde en loopback."}});
        return;
    }
    // Stays null when the request has no body; the parameters are then looked for in the query
    // string.
    json::value body;
    if (!req.body.empty()) {
        json::error_code ec;
        body = json::parse(req.body, ec);
        if (ec) {
            answer(res, 400, json::object{{"message", "JSON inválido."}});
            return;
        }
    }
    // One scratch value serves the four readers below. Sharing it works because each of them
    // converts the value to its own type before it returns.
    json::value scratch;
    auto number = [&](const char* name) -> std::optional<double> {
        return numberOf(param(body, req, name, scratch));
    };
    auto integer = [&](const char* name) -> std::optional<int64_t> {
        return intOf(param(body, req, name, scratch));
    };
    auto text = [&](const char* name) -> std::optional<std::string> {
        return textOf(param(body, req, name, scratch));
    };
    // Accepts a JSON boolean, a number (nonzero is true) or text. A missing parameter gives
    // nullopt, but text that is neither a number nor true, 1 or on gives false: "yes" reads as
    // false, not as missing.
    auto flag = [&](const char* name) -> std::optional<bool> {
        const json::value* v = param(body, req, name, scratch);
        if (!v)
            return std::nullopt;
        if (v->is_bool())
            return v->as_bool();
        if (auto n = intOf(v))
            return *n != 0;
        if (auto t = textOf(v))
            return *t == "true" || *t == "1" || *t == "on";
        return std::nullopt;
    };
    // Returns void, like handleAdmin itself, which is what lets the branches write "return
    // bad(...)" to answer 422 and leave in one statement.
    auto bad = [&](const std::string& message) {
        answer(res, 422, json::object{{"message", message}});
    };
    const std::string& m = req.method;
    // App::handle lets in only "/__sim" itself or paths starting with "/__sim/", so the cut is
    // within range: "/__sim/state" becomes "/state", and a bare "/__sim" becomes an empty route
    // that ends in the 404 below.
    const std::string route = path.substr(std::string("/__sim").size());

    try {
        if (route == "/state" && m == "GET") {
            json::object state;
            {
                // The fault settings are copied under their own lock, which is released at the end
                // of this block, before the store lock is taken. The two are not held together
                // here.
                std::lock_guard lock(m_faultLock);
                json::array rules;
                for (const auto& r : m_rules) {
                    // A stall rule has no status to report, so it shows null there and gains
                    // stall_ms instead. A remaining of -1 marks a rule that does not run out.
                    json::object rule{{"path", r.pattern},
                                      {"method", r.method},
                                      {"remaining", r.remaining},
                                      {"status", r.stall ? json::value(nullptr) : json::value(r.status)},
                                      {"delay_ms", r.delayMs}};
                    if (r.stall)
                        rule["stall_ms"] = r.stallMs;
                    rules.emplace_back(std::move(rule));
                }
                json::array kinds;
                for (const auto& k : m_dropKinds)
                    kinds.emplace_back(k);
                // This assignment replaces the whole object, so the fields read from the store
                // must be added after it.
                state = json::object{
                    {"down", m_down},
                    {"latency_ms", m_latencyMs},
                    {"rules", rules},
                    {"drop_after_commit", json::object{{"remaining", m_dropAfterCommit}, {"kinds", kinds}}},
                    {"random_faults", m_random.on}};
            }
            // allowOverselling() reads the store without locking, so it belongs under this lock
            // together with the kv and SQL reads. One lock over all of them also makes the ids and
            // switches a single consistent snapshot.
            std::lock_guard lock(m_store.lock());
            state["allow_overselling"] = allowOverselling();
            state["terminals_enabled"] = m_store.kv("terminals_enabled") == "1";
            state["tenant"] = m_tenant;
            state["seed"] = m_store.seed();
            state["last_transaction_id"] =
                m_store.db().scalar("SELECT MAX(id) FROM transactions").value_or(0);
            state["last_payment_id"] = m_store.db().scalar("SELECT MAX(id) FROM payments").value_or(0);
            answer(res, 200, state);
        } else if ((route == "/down" || route == "/up") && m == "POST") {
            std::lock_guard lock(m_faultLock);
            // Both routes share the branch: /down sets the flag and /up clears it. Other faults
            // stay armed, and since applyFaults skips rules and random rolls while the flag is
            // set, their counts are not used up meanwhile.
            m_down = route == "/down";
            answer(res, 200, json::object{{"down", m_down}});
        } else if (route == "/latency" && m == "POST") {
            const auto ms = integer("ms");
            // The ceiling is 600000 ms, ten minutes. The delay is slept on a worker thread, and
            // the range check also keeps the conversion to int below from losing anything.
            if (!ms || *ms < 0 || *ms > 600000)
                return bad("ms debe ser un entero entre 0 y 600000.");
            std::lock_guard lock(m_faultLock);
            m_latencyMs = int(*ms);
            answer(res, 200, json::object{{"latency_ms", m_latencyMs}});
        } else if (route == "/fail" && m == "POST") {
            // The rule is built and checked in a local variable and only then added under the
            // lock, so a refused request leaves the active rules alone and regex compilation
            // blocks nobody.
            FaultRule rule;
            const auto pattern = text("path");
            if (!pattern || pattern->empty())
                return bad("path (expresión regular sobre la ruta) es obligatorio.");
            try {
                // Compiled once here and searched for on each request. applyFaults uses
                // regex_search, so the pattern may match any part of the path unless it is
                // anchored.
                rule.re = std::regex(*pattern);
            } catch (const std::regex_error&) {
                return bad("path no es una expresión regular válida.");
            }
            rule.pattern = *pattern;
            // An empty method matches every method.
            rule.method = text("method").value_or("");
            rule.remaining = int(integer("times").value_or(1));
            // A status of 0 cuts the connection, -1 only applies the delay and lets the request go
            // on to its handler, and a positive value is sent as the answer in place of the
            // handler's.
            rule.status = int(integer("status").value_or(500));
            rule.delayMs = int(integer("delay_ms").value_or(0));
            // How many identical resends are dropped as well after the rule cuts a connection; it
            // matters only with status 0.
            rule.retries = int(integer("retries").value_or(1));
            // Read from the JSON body alone, not from the query string. A string is sent as given,
            // which allows answers that are not JSON; other values are serialized.
            if (const json::value* b = member(body, "body"))
                rule.body = b->is_string() ? std::string(b->as_string()) : dump(*b);
            // A times of 0 has to be refused: applyFaults counts down positive values only, so a
            // rule starting at 0 would not expire, just like one at -1.
            if (rule.remaining == 0 || rule.remaining < -1 || rule.status < -1 || rule.status > 599 ||
                rule.retries < 0)
                return bad(
                    "times debe ser positivo o -1; status entre 100 y 599, 0 (cerrar) o -1 (solo demora).");
            std::lock_guard lock(m_faultLock);
            // Added at the end, and applyFaults stops at the first rule that matches, so for
            // overlapping patterns the older rule acts until it is used up.
            m_rules.push_back(std::move(rule));
            answer(res, 200, json::object{{"rules", int64_t(m_rules.size())}});
        } else if (route == "/stall-body" && m == "POST") {
            FaultRule rule;
            const auto pattern = text("path");
            if (!pattern || pattern->empty())
                return bad("path (expresión regular sobre la ruta) es obligatorio.");
            try {
                rule.re = std::regex(*pattern);
            } catch (const std::regex_error&) {
                return bad("path no es una expresión regular válida.");
            }
            rule.pattern = *pattern;
            rule.method = text("method").value_or("");
            rule.remaining = int(integer("times").value_or(1));
            // With this set, applyFaults leaves the rule's status unused and passes stallMs on, so
            // the handler runs as usual and only the sending of its answer is held up.
            rule.stall = true;
            // With -1 the second half of the body is withheld until the client hangs up, or for
            // ten minutes at most; from 0 upwards the rest is sent after that many milliseconds.
            rule.stallMs = int(integer("ms").value_or(-1));
            if (rule.remaining == 0 || rule.remaining < -1 || rule.stallMs < -1 || rule.stallMs > 600000)
                return bad("times debe ser positivo o -1; ms entre 0 y 600000, o -1 (hasta que el cliente "
                           "cierre).");
            std::lock_guard lock(m_faultLock);
            m_rules.push_back(std::move(rule));
            answer(res, 200, json::object{{"rules", int64_t(m_rules.size())}});
        } else if (route == "/drop-after-commit" && m == "POST") {
            const auto count = integer("count");
            // Zero is accepted and switches the fault off.
            if (!count || *count < 0)
                return bad("count debe ser un entero positivo.");
            std::set<std::string> kinds;
            // A JSON array is taken element by element, skipping those that are not strings.
            // Otherwise the value is read as comma-separated text, the form a query string can
            // carry.
            if (const json::value* k = member(body, "kinds"); k && k->is_array()) {
                for (const auto& e : k->as_array())
                    if (e.is_string())
                        kinds.insert(std::string(e.as_string()));
            } else if (auto t = text("kinds")) {
                // For "sell, payment", 13 characters long, the first pass finds the comma at 4 and
                // adds "sell"; the second starts at 5, runs to the end and adds "payment" after
                // trimming; i is then 14 and the loop ends. Empty pieces between commas are
                // skipped.
                for (size_t i = 0; i <= t->size();) {
                    size_t j = t->find(',', i);
                    if (j == std::string::npos)
                        j = t->size();
                    if (j > i)
                        kinds.insert(trim(t->substr(i, j - i)));
                    i = j + 1;
                }
            }
            // Nothing usable given means the two default kinds, not none.
            if (kinds.empty())
                kinds = {"sell", "payment"};
            // These names are compared with what a handler leaves in ctx.committed. An unknown one
            // would never match there, so it is refused instead of being stored.
            for (const auto& k : kinds)
                if (k != "sell" && k != "payment" && k != "purchase" && k != "transfer" &&
                    k != "register-close")
                    return bad("kinds admite sell, payment, purchase, transfer y register-close.");
            const int retries = int(integer("retries").value_or(1));
            if (retries < 0)
                return bad("retries debe ser 0 o más.");
            std::lock_guard lock(m_faultLock);
            // Count, retries and kinds are replaced together under the lock, because App::handle
            // reads all three in one locked step after a commit.
            m_dropAfterCommit = int(*count);
            m_dropRetries = retries;
            m_dropKinds = kinds;
            answer(res, 200, json::object{{"remaining", m_dropAfterCommit}});
        } else if (route == "/random-faults" && m == "POST") {
            std::lock_guard lock(m_faultLock);
            // Only an explicit false switches the faults off. With the parameter missing the
            // optional is empty, which does not equal false, so the request goes on to configure
            // and enable them.
            if (flag("enabled") == false) {
                m_random.on = false;
                answer(res, 200, json::object{{"enabled", false}});
                return;
            }
            // Filled in apart from m_random, so any refusal below leaves the previous
            // configuration running.
            RandomFaults r;
            r.on = true;
            // A probability left out is 0, and applyFaults then never picks that fault.
            r.p500 = number("p500").value_or(0);
            r.pDrop = number("p_drop").value_or(0);
            r.pDelay = number("p_delay").value_or(0);
            r.p429 = number("p429").value_or(0);
            r.pMaintenance = number("p_maintenance").value_or(0);
            r.pStall = number("p_stall").value_or(0);
            r.pDropAfterCommit = number("p_drop_after_commit").value_or(0);
            r.delayMs = int(integer("delay_ms").value_or(200));
            r.stallMs = int(integer("stall_ms").value_or(-1));
            r.pattern = text("path").value_or("");
            const double ps[] = {r.p500,         r.pDrop,  r.pDelay,          r.p429,
                                 r.pMaintenance, r.pStall, r.pDropAfterCommit};
            double sum = 0;
            for (double p : ps) {
                // Written as a negation so that NaN, for which every comparison is false, is
                // refused along with negative numbers.
                if (!(p >= 0))
                    return bad("Las probabilidades deben ser positivas y sumar como mucho 1.");
                sum += p;
            }
            // The faults share one roll between 0 and 1, each taking a slice as wide as its
            // probability; beyond a total of 1 the last slices could not be reached. With 0.2, 0.3
            // and 0.1, the remaining 0.4 means no random fault.
            if (sum > 1)
                return bad("Las probabilidades deben ser positivas y sumar como mucho 1.");
            if (r.stallMs < -1 || r.stallMs > 600000)
                return bad("stall_ms debe estar entre 0 y 600000, o ser -1 (hasta que el cliente cierre).");
            try {
                r.re = std::regex(r.pattern);
            } catch (const std::regex_error&) {
                return bad("path no es una expresión regular válida.");
            }
            // Each call that enables the faults starts a new generator from the seed, 1 by
            // default, instead of carrying on with the previous one.
            r.rng = std::make_unique<Rng>(uint64_t(integer("seed").value_or(1)));
            m_random = std::move(r);
            answer(res, 200, json::object{{"enabled", true}});
        } else if (route == "/clear-faults" && m == "POST") {
            std::lock_guard lock(m_faultLock);
            clearFaults();
            answer(res, 200, json::object{{"cleared", true}});
        } else if (route == "/overselling" && m == "POST") {
            const auto allow = flag("allow");
            if (!allow)
                return bad("allow (true o false) es obligatorio.");
            std::lock_guard lock(m_store.lock());
            json::error_code ec;
            json::value pos = json::parse(m_store.kv("pos_settings"), ec);
            // Stored as the number 1 or 0; App::allowOverselling accepts that 1 as well as a
            // boolean true. The other POS settings are written back as they were read.
            pos.as_object()["allow_overselling"] = *allow ? 1 : 0;
            m_store.setKv("pos_settings", dump(pos));
            answer(res, 200, json::object{{"allow_overselling", *allow}});
        } else if (route == "/grant" && m == "POST") {
            const auto role = text("role");
            const auto permission = text("permission");
            if (!role || !permission)
                return bad("role y permission son obligatorios.");
            std::lock_guard lock(m_store.lock());
            Db& db = m_store.db();
            // The role's row is copied out in its own scope so that the SELECT statement is
            // finished before the UPDATE below touches the same table.
            std::optional<std::string> stored;
            {
                Stmt s = db.query("SELECT permissions FROM roles WHERE name = ?", *role);
                if (s.step())
                    stored = s.str(0);
            }
            if (!stored) {
                answer(res, 404, json::object{{"message", "Rol no encontrado."}});
                return;
            }
            json::error_code ec;
            json::value list = json::parse(*stored, ec);
            // A stored list that is not a JSON array is replaced by an empty one, so the role ends
            // up with just the permission granted here.
            if (ec || !list.is_array())
                list = json::array();
            // Granting a permission the role already has adds no duplicate. Since authenticate
            // reads the role's permissions on each request, existing sessions get the new one
            // without logging in again.
            if (std::find(list.as_array().begin(), list.as_array().end(), json::value(*permission)) ==
                list.as_array().end())
                list.as_array().emplace_back(*permission);
            db.run("UPDATE roles SET permissions = ? WHERE name = ?", dump(list), *role);
            answer(res, 200, json::object{{"role", *role}, {"permissions", list}});
        } else if (route == "/terminals" && m == "POST") {
            const auto enabled = flag("enabled");
            if (!enabled)
                return bad("enabled (true o false) es obligatorio.");
            std::lock_guard lock(m_store.lock());
            m_store.setKv("terminals_enabled", *enabled ? "1" : "0");
            answer(res, 200, json::object{{"enabled", *enabled}});
        } else if (route == "/stock" && (m == "GET" || m == "POST")) {
            const auto variation = integer("variation_id");
            const auto location = integer("location_id");
            if (!variation || !location)
                return bad("variation_id y location_id son obligatorios.");
            std::lock_guard lock(m_store.lock());
            Db& db = m_store.db();
            // The product is looked up from the variation: it shows that the variation exists, and
            // both inserts below need its id.
            const auto product = db.scalar("SELECT product_id FROM variations WHERE id = ?", *variation);
            if (!product) {
                answer(res, 404, json::object{{"message", "Variación no encontrada."}});
                return;
            }
            // A POST writes first and then falls through to the same read as a GET, so its answer
            // shows the quantity as stored.
            if (m == "POST") {
                const auto qty = number("qty");
                if (!qty)
                    return bad("qty es obligatorio.");
                // Sets the quantity rather than adding to it: with 5 in stock, a qty of 3 leaves
                // 3. The conflict clause turns the insert into an update when this variation and
                // location already have a row.
                db.run("INSERT INTO stock (variation_id, location_id, product_id, qty) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT (variation_id, location_id) DO UPDATE SET qty = excluded.qty",
                       *variation, *location, *product, *qty);
                // Links the product to the location as well; OR IGNORE leaves an existing link as
                // it is.
                db.run("INSERT OR IGNORE INTO product_locations VALUES (?, ?)", *product, *location);
            }
            Stmt s = db.query("SELECT qty FROM stock WHERE variation_id = ? AND location_id = ?", *variation,
                              *location);
            // No row is reported as a null qty, which keeps "no stock record here" apart from a
            // recorded quantity of 0.
            const bool has = s.step();
            answer(res, 200,
                   json::object{{"variation_id", *variation},
                                {"location_id", *location},
                                {"product_id", *product},
                                {"qty", has ? json::value(roundQty(s.dbl(0))) : json::value(nullptr)}});
        } else if (route == "/reset" && m == "POST") {
            {
                // The three locks are taken one after another, each released before the next, so a
                // reset never waits for one while holding another.
                std::lock_guard lock(m_faultLock);
                clearFaults();
            }
            {
                std::lock_guard lock(m_logLock);
                // The sequence counter is not reset with the log, so later entries keep getting
                // higher numbers. A request still being answered finds its entry gone, and
                // logStatus then does nothing.
                m_log.clear();
            }
            std::lock_guard lock(m_store.lock());
            m_store.reset();
            answer(res, 200, json::object{{"reset", true}});
        } else if (route == "/expire-sessions" && m == "POST") {
            std::lock_guard lock(m_store.lock());
            // With the token rows gone, authenticate finds no match and answers 401 until the
            // client logs in again.
            m_store.db().run("DELETE FROM tokens");
            answer(res, 200, json::object{{"expired", m_store.db().changes()}});
        } else if (route == "/sales" && m == "GET") {
            std::lock_guard lock(m_store.lock());
            Db& db = m_store.db();
            json::array sales;
            // Optional filters are appended as needed, but each keeps a fixed parameter number, so
            // the binds below stay in one order whichever filters are present. As ?3 is in the
            // base query, SQLite counts three parameters even when neither filter is added.
            std::string sql =
                "SELECT id, idempotency_key, status, is_suspend, location_id, final_total, invoice_no, "
                "contact_id, payment_status, created_at, cash_register_id FROM transactions WHERE type = ?3";
            const auto key = text("idempotency_key");
            const auto after = integer("after_id");
            // Other records of the same table by their type: purchase, sell_transfer, stock_adjustment…
            const std::string type = text("type").value_or("sell");
            if (key)
                sql += " AND idempotency_key = ?1";
            // Strictly greater: passing the last_transaction_id from /state lists only what was
            // recorded after that moment.
            if (after)
                sql += " AND id > ?2";
            Stmt s = db.prepare(sql + " ORDER BY id");
            s.bind(key).bind(after).bind(type);
            while (s.step())
                sales.emplace_back(json::object{
                    {"id", s.i64(0)},
                    {"idempotency_key", s.null(1) ? json::value(nullptr) : json::value(s.str(1))},
                    {"status", s.str(2)},
                    {"is_suspend", s.i64(3)},
                    {"location_id", s.i64(4)},
                    {"final_total", money4(s.i64(5))},
                    {"invoice_no", s.null(6) ? json::value(nullptr) : json::value(s.str(6))},
                    {"contact_id", s.i64(7)},
                    {"payment_status", s.str(8)},
                    {"created_at", s.str(9)},
                    {"cash_register_id", s.null(10) ? json::value(nullptr) : json::value(s.i64(10))}});
            answer(res, 200, json::object{{"count", int64_t(sales.size())}, {"sales", sales}});
        } else if (route == "/payments" && m == "GET") {
            std::lock_guard lock(m_store.lock());
            Db& db = m_store.db();
            // The always-true condition lets each optional filter be appended with a plain AND.
            std::string sql = "SELECT id, transaction_id, amount, method, is_return, idempotency_key, "
                              "paid_on FROM payments "
                              "WHERE 1 = 1";
            const auto key = text("idempotency_key");
            const auto tx = integer("transaction_id");
            const auto after = integer("after_id");
            if (key)
                sql += " AND idempotency_key = ?1";
            if (tx)
                sql += " AND transaction_id = ?2";
            if (after)
                sql += " AND id > ?3";
            Stmt s = db.prepare(sql + " ORDER BY id");
            // The bind order follows the numbers in the clauses: key is ?1, tx is ?2 and after is
            // ?3.
            s.bind(key).bind(tx).bind(after);
            json::array list;
            while (s.step())
                list.emplace_back(json::object{
                    {"id", s.i64(0)},
                    {"transaction_id", s.i64(1)},
                    {"amount", money4(s.i64(2))},
                    {"method", s.str(3)},
                    {"is_return", s.i64(4)},
                    {"idempotency_key", s.null(5) ? json::value(nullptr) : json::value(s.str(5))},
                    {"paid_on", s.str(6)}});
            answer(res, 200, json::object{{"count", int64_t(list.size())}, {"payments", list}});
        } else if (route == "/registers" && m == "GET") {
            // Cash registers as recorded, with the sales linked to each: what a close sent.
            std::lock_guard lock(m_store.lock());
            Db& db = m_store.db();
            // The count is a subquery per register rather than a join, so a register without
            // transactions is still listed, with 0.
            std::string sql = "SELECT r.id, r.user_id, r.location_id, r.status, r.initial_amount, "
                              "r.closing_amount, r.closed_at, (SELECT COUNT(*) FROM transactions t WHERE "
                              "t.cash_register_id = r.id) FROM cash_registers r WHERE 1 = 1";
            const auto id = integer("id");
            if (id)
                sql += " AND r.id = ?1";
            Stmt s = db.prepare(sql + " ORDER BY r.id");
            s.bind(id);
            json::array list;
            while (s.step())
                list.emplace_back(json::object{
                    {"id", s.i64(0)},
                    {"user_id", s.i64(1)},
                    {"location_id", s.i64(2)},
                    {"status", s.str(3)},
                    {"initial_amount", money4(s.i64(4))},
                    {"closing_amount", s.null(5) ? json::value(nullptr) : json::value(money4(s.i64(5)))},
                    {"closed_at", s.null(6) ? json::value(nullptr) : json::value(s.str(6))},
                    {"linked_sales", s.i64(7)}});
            answer(res, 200, json::object{{"count", int64_t(list.size())}, {"registers", list}});
        } else if (route == "/requests" && m == "GET") {
            // Counts matching entries, not entries looked at. Zero or a negative number gives an
            // empty list.
            const int64_t last = integer("last").value_or(50);
            std::optional<std::regex> filter;
            if (auto p = text("path"); p && !p->empty()) {
                try {
                    // Compiled before the log lock is taken, so a bad pattern is refused without
                    // holding up the requests being logged.
                    filter = std::regex(*p);
                } catch (const std::regex_error&) {
                    return bad("path no es una expresión regular válida.");
                }
            }
            json::array out;
            {
                std::lock_guard lock(m_logLock);
                // Walks from the newest entry backwards and stops once enough have matched. With
                // entries 1 to 5, no filter and last=2 it collects 5 and 4, and the reverse below
                // returns them as 4, 5.
                for (auto it = m_log.rbegin(); it != m_log.rend() && int64_t(out.size()) < last; ++it) {
                    if (filter && !std::regex_search(std::string((*it)["path"].as_string()), *filter))
                        continue;
                    out.emplace_back(*it);
                }
            }
            std::reverse(out.begin(), out.end());
            answer(res, 200, json::object{{"requests", out}});
        } else if (route == "/requests" && m == "DELETE") {
            std::lock_guard lock(m_logLock);
            m_log.clear();
            answer(res, 200, json::object{{"cleared", true}});
        } else if (route == "/fixtures" && m == "GET") {
            std::lock_guard lock(m_store.lock());
            json::error_code ec;
            answer(res, 200, json::parse(m_store.kv("fixtures"), ec));
        } else {
            answer(res, 404, json::object{{"message", "Ruta de control desconocida: " + m + " " + path}});
        }
    } catch (const std::exception& e) {
        // Whatever a branch throws, such as a database error, ends here with its own text in the
        // answer, unlike App::handle, which sends a general message and prints the details to
        // stderr.
        answer(res, 500, json::object{{"message", e.what()}});
    }
}

} // namespace sim
