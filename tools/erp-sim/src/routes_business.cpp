// Business, locations, users and permissions, price groups, card terminals.
#include "app.h"
#include "records.h"
#include "security.h"

#include <cmath>

namespace sim {

namespace {

// locationFrom reads these by position, so a column added or moved here shifts the indexes there.
// The last one, is_active, is index 15.
const char* const kLocationColumns =
    "id, location_id, name, landmark, country, state, city, zip_code, mobile, alternate_number, email, "
    "website, "
    "invoice_scheme_id, invoice_layout_id, selling_price_group_id, is_active";

// Needs a statement already stepped onto a row that was selected with kLocationColumns. Optional
// columns go out as JSON null instead of an empty string or 0, so a client can tell "not set" from
// a real value.
json::object locationFrom(Stmt& s) {
    auto text = [&](int c) {
        return s.null(c) ? json::value(nullptr) : json::value(s.str(c));
    };
    auto num = [&](int c) {
        return s.null(c) ? json::value(nullptr) : json::value(s.i64(c));
    };
    return json::object{{"id", s.i64(0)},
                        {"business_id", 1},
                        {"location_id", text(1)},
                        {"name", s.str(2)},
                        {"landmark", text(3)},
                        {"country", text(4)},
                        {"state", text(5)},
                        {"city", text(6)},
                        {"zip_code", text(7)},
                        {"mobile", text(8)},
                        {"alternate_number", text(9)},
                        {"email", text(10)},
                        {"website", text(11)},
                        {"invoice_scheme_id", num(12)},
                        {"invoice_layout_id", num(13)},
                        {"selling_price_group_id", num(14)},
                        {"is_active", s.i64(15)}};
}

// Throws for an unknown id instead of returning an empty object as userById does, so callers need
// no check of their own.
json::object locationById(Db& db, int64_t id) {
    Stmt s = db.query(std::string("SELECT ") + kLocationColumns + " FROM locations WHERE id = ?", id);
    if (!s.step())
        throw notFound("Sucursal no encontrada.");
    return locationFrom(s);
}

// An empty list means no restriction, not "no locations"; login reads an empty location_ids the
// same way.
bool allowedAt(const User& u, int64_t location) {
    if (u.locations.empty())
        return true;
    return std::find(u.locations.begin(), u.locations.end(), location) != u.locations.end();
}

// Inactive locations are listed too, with their is_active flag, whereas the list given at login
// holds active ones alone. The user filter runs per row, after the query.
Reply listLocations(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare(std::string("SELECT ") + kLocationColumns + " FROM locations ORDER BY id");
    while (s.step())
        if (allowedAt(*ctx.user, s.i64(0)))
            out.emplace_back(locationFrom(s));
    return Reply::data(std::move(out));
}

// The location is looked up first, so an unknown id ends in "not found" before the payment methods
// are queried. Those come in the order of their pos column, and a method with no account has a
// null account_id.
Reply getLocation(Ctx& ctx) {
    const int64_t id = ctx.id();
    json::object o = locationById(ctx.db, id);
    json::array methods;
    Stmt s = ctx.db.query(
        "SELECT name, label, account_id FROM location_payment_methods WHERE location_id = ? ORDER BY pos",
        id);
    while (s.step())
        methods.emplace_back(
            json::object{{"name", s.str(0)},
                         {"label", s.str(1)},
                         {"account_id", s.null(2) ? json::value(nullptr) : json::value(s.i64(2))}});
    o["payment_methods"] = std::move(methods);
    // The platform answers a location's detail as a one-element list.
    return Reply::data(json::array{std::move(o)});
}

// Collects errors instead of throwing, so one reply can report several fields. A missing key and
// an explicit null both pass: the first leaves a column alone, the second is a request to clear
// it. The limit counts bytes, so in UTF-8 an accented letter uses two.
void checkOptionalText(const json::object& b, const char* field, Validation& errors, size_t max = 255) {
    const json::value* v = b.if_contains(field);
    if (!v || v->is_null())
        return;
    if (!v->is_string())
        errors.add(field, std::string("El campo ") + field + " debe ser texto.");
    else if (v->as_string().size() > max)
        errors.add(field, std::string("El campo ") + field + " es demasiado largo.");
}

bool validEmail(const std::string& e) {
    const auto at = e.find('@');
    return at != std::string::npos && at > 0 && e.find('.', at) != std::string::npos &&
           e.find(' ') == std::string::npos;
}

// A partial update: keys missing from the body keep their stored values. All validation finishes
// before the first UPDATE, so a rejected body changes nothing.
Reply updateLocation(Ctx& ctx) {
    const int64_t id = ctx.id();
    // Called for its exception alone; without it an unknown id would reach UPDATE statements that
    // match no row.
    locationById(ctx.db, id);
    const json::object& b = ctx.bodyObject();
    Validation errors;
    for (const char* f : {"name", "mobile", "email", "city", "website", "landmark", "state", "country",
                          "zip_code", "alternate_number"})
        checkOptionalText(b, f, errors);
    // The name is stricter than the other text fields: if the key is sent, null is refused as well
    // as blank text, since checkOptionalText lets null through.
    if (auto* n = b.if_contains("name");
        n && (!n->is_string() || trim(std::string_view(n->as_string())).empty()))
        errors.add("name", "El nombre de la sucursal es obligatorio.");
    // An empty address is accepted, which lets a client blank the field.
    if (auto e = textOf(b.if_contains("email")); e && !e->empty() && !validEmail(*e))
        errors.add("email", "El correo no es válido.");
    // Refuses a reference to a row that does not exist. The table name is joined into the SQL
    // text, so it must stay a literal from the calls below; the id itself is bound. Null passes,
    // which lets a client drop the reference.
    auto checkRef = [&](const char* field, const char* table, const char* message) {
        const json::value* v = b.if_contains(field);
        if (!v || v->is_null())
            return;
        auto n = intOf(v);
        if (!n || !ctx.db.scalar(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", *n))
            errors.add(field, message);
    };
    checkRef("invoice_scheme_id", "invoice_schemes", "El esquema de facturación no existe.");
    checkRef("invoice_layout_id", "invoice_layouts", "El diseño de factura no existe.");
    errors.throwIfAny();
    // Column names cannot be bound as parameters, so they come from this fixed list and not from
    // the body's keys. A city sent as " Antigua " is stored as "Antigua", and a value that yields
    // no text is stored as NULL.
    for (const char* f : {"name", "mobile", "email", "city", "website", "landmark", "state", "country",
                          "zip_code", "alternate_number"}) {
        const json::value* v = b.if_contains(f);
        if (!v)
            continue;
        auto text = textOf(v);
        ctx.db.run(std::string("UPDATE locations SET ") + f + " = ? WHERE id = ?",
                   text ? std::optional(trim(*text)) : std::nullopt, id);
    }
    for (const char* f : {"invoice_scheme_id", "invoice_layout_id"}) {
        const json::value* v = b.if_contains(f);
        // Presence of the key decides, not its value: a null got past checkRef and still has to be
        // written, so that the reference is cleared.
        if (v)
            ctx.db.run(std::string("UPDATE locations SET ") + f + " = ? WHERE id = ?", intOf(v), id);
    }
    // Read again after the writes, so the reply shows the trimmed values as stored.
    return Reply::data(locationById(ctx.db, id));
}

// The ids listed here are the ones updateLocation accepts for invoice_scheme_id and
// invoice_layout_id, since checkRef looks in the same two tables.
Reply invoiceFormats(Ctx& ctx) {
    json::array schemes, layouts;
    Stmt s = ctx.db.prepare(
        "SELECT id, name, prefix, start_number, total_digits, is_default FROM invoice_schemes ORDER BY id");
    while (s.step())
        schemes.emplace_back(
            json::object{{"id", s.i64(0)},
                         {"name", s.str(1)},
                         {"prefix", s.null(2) ? json::value(nullptr) : json::value(s.str(2))},
                         {"start_number", s.i64(3)},
                         {"total_digits", s.i64(4)},
                         {"is_default", s.i64(5)}});
    Stmt l = ctx.db.prepare("SELECT id, name, is_default FROM invoice_layouts ORDER BY id");
    while (l.step())
        layouts.emplace_back(json::object{{"id", l.i64(0)}, {"name", l.str(1)}, {"is_default", l.i64(2)}});
    return Reply::bare(json::object{{"schemes", std::move(schemes)}, {"layouts", std::move(layouts)}});
}

Reply listUsers(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id FROM users ORDER BY id");
    // The ids are gathered first, so this statement has run to its end before userById starts
    // queries of its own.
    std::vector<int64_t> ids;
    while (s.step())
        ids.push_back(s.i64(0));
    for (int64_t id : ids)
        out.emplace_back(userById(ctx.db, id));
    return Reply::data(std::move(out));
}

// Takes the profile from the database but the permissions from ctx.user, so it needs a signed-in
// request.
Reply loggedIn(Ctx& ctx) {
    json::object u = userById(ctx.db, ctx.user->id);
    json::array perms;
    for (const auto& p : ctx.user->permissions)
        perms.emplace_back(p);
    u["all_permissions"] = std::move(perms);
    return Reply::data(std::move(u));
}

Reply getUser(Ctx& ctx) {
    json::object u = userById(ctx.db, ctx.id());
    // userById reports a missing user as an empty object, which has to be turned into an error
    // here.
    if (u.empty())
        throw notFound("Usuario no encontrado.");
    return Reply::data(std::move(u));
}

// Works like updateLocation: check the whole body, then write just the keys that were sent.
// Changing is_active has a second effect, since switching a user off also removes their tokens.
Reply updateUser(Ctx& ctx) {
    const int64_t id = ctx.id();
    if (userById(ctx.db, id).empty())
        throw notFound("Usuario no encontrado.");
    const json::object& b = ctx.bodyObject();
    Validation errors;
    for (const char* f : {"first_name", "last_name", "surname", "email", "mobile"})
        checkOptionalText(b, f, errors, 191);
    // Leaving the key out is fine, but a string of spaces is refused, because the trim below would
    // store it as empty.
    if (auto* f = b.if_contains("first_name");
        f && f->is_string() && trim(std::string_view(f->as_string())).empty())
        errors.add("first_name", "El nombre no puede quedar vacío.");
    if (auto e = textOf(b.if_contains("email")); e && !e->empty() && !validEmail(*e))
        errors.add("email", "El correo no es válido.");
    // Stays unset when the body has no is_active, and the write below is then skipped. true and 1
    // both become 1, false and 0 both become 0, and a number such as 2 is an error.
    std::optional<int> active;
    if (auto* a = b.if_contains("is_active")) {
        if (a->is_bool())
            active = a->as_bool() ? 1 : 0;
        else if (auto n = intOf(a); n && (*n == 0 || *n == 1))
            active = int(*n);
        else
            errors.add("is_active", "El campo is_active debe ser 1 o 0.");
    }
    // Deactivation would delete the caller's own tokens and block a new login, leaving them unable
    // to undo it.
    if (active && *active == 0 && id == ctx.user->id)
        errors.add("is_active", "No puedes desactivar tu propio usuario.");
    errors.throwIfAny();
    for (const char* f : {"first_name", "last_name", "surname", "email", "mobile"}) {
        const json::value* v = b.if_contains(f);
        if (!v)
            continue;
        auto text = textOf(v);
        ctx.db.run(std::string("UPDATE users SET ") + f + " = ? WHERE id = ?",
                   text ? std::optional(trim(*text)) : std::nullopt, id);
    }
    if (active) {
        ctx.db.run("UPDATE users SET is_active = ? WHERE id = ?", *active, id);
        // Login turns inactive users away, but tokens issued earlier would remain in the table.
        // Deleting them ends those sessions, and reactivating the user later does not bring them
        // back.
        if (*active == 0)
            ctx.db.run("DELETE FROM tokens WHERE user_id = ?", id);
    }
    return Reply::data(userById(ctx.db, id));
}

// Inactive groups are included with their flag, so it is up to the client to hide them.
Reply priceGroups(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id, name, description, is_active FROM price_groups ORDER BY id");
    while (s.step())
        out.emplace_back(
            json::object{{"id", s.i64(0)},
                         {"name", s.str(1)},
                         {"description", s.null(2) ? json::value(nullptr) : json::value(s.str(2))},
                         {"business_id", 1},
                         {"is_active", s.i64(3)}});
    return Reply::data(std::move(out));
}

Reply businessDetails(Ctx& ctx) {
    json::error_code ec;
    json::value business = json::parse(ctx.app.store().kv("business"), ec);
    json::value pos = json::parse(ctx.app.store().kv("pos_settings"), ec);
    // The settings are stored under a key of their own and joined on here, replacing any
    // pos_settings already in the business record. That record must be a JSON object for as_object
    // to work.
    business.as_object()["pos_settings"] = pos;
    return Reply::data(std::move(business));
}

Reply terminals(Ctx& ctx) {
    json::array list;
    Stmt s = ctx.db.prepare("SELECT id, terminal_id, name, location, location_id FROM terminals ORDER BY id");
    while (s.step())
        list.emplace_back(
            json::object{{"id", s.i64(0)},
                         {"terminal_id", s.str(1)},
                         {"name", s.str(2)},
                         {"location", s.null(3) ? json::value(nullptr) : json::value(s.str(3))},
                         {"location_id", s.null(4) ? json::value(nullptr) : json::value(s.i64(4))}});
    // The terminals are listed even when the service is off; charge tests the same stored flag
    // before it approves anything.
    return Reply::bare(json::object{{"enabled", ctx.app.store().kv("terminals_enabled") == "1"},
                                    {"terminals", std::move(list)}});
}

// Charges are approved unless the amount's cents are 13 (declined with a message) or 14
// (declined without one), so tests and demos can produce either outcome on purpose.
Reply charge(Ctx& ctx) {
    // Three kinds of refusal come before the simulated outcome: invalid fields, an unknown
    // terminal, and the service being switched off. None of them leaves a row in terminal_charges.
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto terminal = intOf(b.if_contains("terminal_db_id"));
    const auto amount = numberOf(b.if_contains("amount"));
    if (!terminal)
        errors.add("terminal_db_id", "Indica la terminal.");
    if (!amount || *amount <= 0)
        errors.add("amount", "El monto debe ser mayor que cero.");
    // Null counts as not sent. The value then stays unset, and "GTQ" is filled in both in the
    // reply and in the stored row.
    std::optional<std::string> currency;
    if (auto* c = b.if_contains("currency"); c && !c->is_null()) {
        currency = textOf(c);
        if (!currency || currency->size() != 3)
            errors.add("currency", "La moneda debe ser un código de tres letras.");
    }
    std::optional<int64_t> transaction;
    // Optional as well: a charge without a transaction is stored with NULL here, while a value
    // that is not a whole number is an error.
    if (auto* t = b.if_contains("transaction_id"); t && !t->is_null()) {
        transaction = intOf(t);
        if (!transaction)
            errors.add("transaction_id", "El campo transaction_id debe ser un número entero.");
    }
    errors.throwIfAny();
    if (!ctx.db.scalar("SELECT 1 FROM terminals WHERE id = ?", *terminal))
        throw notFound("Terminal no encontrada.");
    // Being switched off is an ordinary reply with success false, not a thrown error, so clients
    // read it the same way as a declined card.
    if (ctx.app.store().kv("terminals_enabled") != "1")
        return Reply::bare(
            json::object{{"success", false}, {"message", "El servicio de terminales no está habilitado."}});
    // Whole cents make the test below exact, which a remainder on a double would not be: 25.13
    // becomes 2513 and leaves 13, 25.14 leaves 14, and 25.00 leaves 0 and is approved.
    const int64_t cents = toCents(*amount);
    const int64_t fraction = std::llabs(cents) % 100;
    json::object out;
    // Stays empty for a declined charge, which the insert below turns into NULL.
    std::string providerId;
    if (fraction == 13) {
        out = json::object{{"success", false},
                           {"message", "Tarjeta rechazada por el emisor: fondos insuficientes."}};
    } else if (fraction == 14) {
        out = json::object{{"success", false}};
    } else {
        providerId = "ch_" + randomHex(12);
        out = json::object{{"success", true},
                           {"message", "Cobro aprobado."},
                           {"id", providerId},
                           {"amount", double(cents) / 100.0},
                           {"currency", currency.value_or("GTQ")}};
    }
    // Approved and declined charges are both recorded. The amount is stored in cents, so a 25.00
    // charge is 2500 here but 25.0 in the reply. The outcome for 14 has no message key, so its
    // message has no text to store. This must run before the return, which moves the reply object
    // away.
    ctx.db.run("INSERT INTO terminal_charges (terminal_db_id, amount, currency, transaction_id, success, "
               "provider_id, "
               "message, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               *terminal, cents, currency.value_or("GTQ"), transaction, out["success"].as_bool() ? 1 : 0,
               providerId.empty() ? std::optional<std::string>() : std::optional(providerId),
               textOf(out.if_contains("message")), nowTimestamp());
    return Reply::bare(std::move(out));
}

} // namespace

void addBusinessRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "connector/api/business-location", listLocations});
    routes.push_back({"GET", "connector/api/business-location/{id}", getLocation});
    routes.push_back({"PUT", "connector/api/business-location/{id}", updateLocation});
    routes.push_back({"GET", "connector/api/invoice-formats", invoiceFormats});
    routes.push_back({"GET", "connector/api/user", listUsers});
    // Placed ahead of the {id} route, whose pattern could also take "loggedin" as an id if entries
    // are tried in order.
    routes.push_back({"GET", "connector/api/user/loggedin", loggedIn});
    routes.push_back({"GET", "connector/api/user/{id}", getUser});
    // The initializer is positional, so the two values before "user.update" have to be written out
    // to reach it.
    routes.push_back({"PUT", "connector/api/user/{id}", updateUser, true, 1 << 20, "user.update"});
    routes.push_back({"GET", "connector/api/selling-price-group", priceGroups});
    routes.push_back({"GET", "connector/api/business-details", businessDetails});
    routes.push_back({"GET", "api/pos/recurrente/terminals", terminals});
    routes.push_back({"POST", "api/pos/recurrente/charge", charge});
}

} // namespace sim
