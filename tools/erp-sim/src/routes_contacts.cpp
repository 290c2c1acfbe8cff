// Contacts, the taxpayer lookup and the e-invoicing settings.
#include "app.h"
#include "records.h"

#include <cctype>

namespace sim {

namespace {

// Lists contacts a page at a time, with the same WHERE text behind the total and the page. The
// type "both" passes the check but adds no condition, so it lists the same contacts as no type at
// all.
Reply listContacts(Ctx& ctx) {
    const std::string type = ctx.query("type");
    if (!type.empty() && type != "customer" && type != "supplier" && type != "both") {
        Validation errors;
        errors.fail("type", "El tipo debe ser customer, supplier o both.");
    }
    const std::string name = trim(ctx.query("name"));
    // When digitsOf leaves nothing, the code is searched as typed, trimmed; otherwise its result
    // is what gets matched anywhere inside the stored code.
    const std::string code = digitsOf(ctx.query("contact_id")).empty() ? trim(ctx.query("contact_id"))
                                                                       : digitsOf(ctx.query("contact_id"));
    const Page page = pageOf(ctx.queryInt("page"), ctx.queryInt("per_page"));
    // A condition that is true for all rows lets the clauses below start with AND, whichever of
    // them comes first.
    std::string where = " WHERE 1 = 1";
    // Contacts stored as "both" belong in the customer list and in the supplier list alike.
    if (type == "customer" || type == "supplier")
        where += " AND type IN (?1, 'both')";
    if (!name.empty())
        where += " AND (name LIKE '%' || ?2 || '%' OR supplier_business_name LIKE '%' || ?2 || '%')";
    if (!code.empty())
        where += " AND contact_id LIKE '%' || ?3 || '%'";
    auto bindAll = [&](Stmt& s) {
        s.bind(type).bind(name).bind(code);
    };
    Stmt count = ctx.db.prepare("SELECT COUNT(*) FROM contacts" + where);
    bindAll(count);
    count.step();
    const int64_t total = count.i64(0);
    Stmt s = ctx.db.prepare(std::string("SELECT ") + kContactColumns + " FROM contacts" + where +
                            " ORDER BY id LIMIT ?4 OFFSET ?5");
    bindAll(s);
    // Bound after the three filters, so these fill ?4 and ?5; -1 lifts the limit in SQLite.
    s.bind(page.perPage < 0 ? int64_t(-1) : page.perPage).bind(page.offset);
    json::array out;
    while (s.step())
        out.emplace_back(contactFrom(s));
    return Reply::bare(paged(std::move(out), page, total, ctx.origin + ctx.http.path));
}

Reply createContact(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    // A form sent again with the key of an earlier attempt gets that attempt's contact back.
    const auto key = textOf(b.if_contains("idempotency_key"));
    // The prefix keeps these keys apart from other entries in kv, a table that also holds settings
    // such as fel_config.
    const std::string keyName = key ? "contact-idempotency:" + *key : std::string();
    // Looked up before validation, so a repeated form gets its contact even if the body would now
    // be refused, for instance because its own code is already taken.
    if (key)
        if (auto existing = ctx.db.scalar("SELECT CAST(value AS INTEGER) FROM kv WHERE key = ?", keyName))
            return Reply::data(contactById(ctx.db, *existing));
    Validation errors;
    const auto type = textOf(b.if_contains("type"));
    if (!type || (*type != "customer" && *type != "supplier" && *type != "both"))
        errors.add("type", "El tipo de contacto debe ser customer, supplier o both.");
    std::optional<std::string> contactType;
    if (auto* v = b.if_contains("contact_type"); v && !v->is_null()) {
        contactType = textOf(v);
        if (!contactType || (*contactType != "individual" && *contactType != "business"))
            errors.add("contact_type", "El campo contact_type debe ser individual o business.");
    }
    // Reads one optional text field. Blank text comes back as missing, so a first name made of
    // spaces fails the required check below. The limit applies to the untrimmed bytes, and a value
    // of the wrong type records its own error before counting as missing.
    auto text = [&](const char* field, size_t max = 191) -> std::optional<std::string> {
        const json::value* v = b.if_contains(field);
        if (!v || v->is_null())
            return std::nullopt;
        auto t = textOf(v);
        if (!t) {
            errors.add(field, std::string("El campo ") + field + " debe ser texto.");
            return std::nullopt;
        }
        if (t->size() > max)
            errors.add(field, std::string("El campo ") + field + " es demasiado largo.");
        const std::string trimmed = trim(*t);
        return trimmed.empty() ? std::nullopt : std::optional(trimmed);
    };
    const auto first = text("first_name");
    const auto middle = text("middle_name");
    const auto last = text("last_name");
    const auto prefix = text("prefix");
    const auto business = text("supplier_business_name");
    const auto mobile = text("mobile", 40);
    const auto email = text("email");
    const auto taxNumber = text("tax_number", 40);
    auto code = text("contact_id", 40);
    const auto city = text("city");
    if (!first)
        errors.add("first_name", "El nombre es obligatorio.");
    if (!mobile)
        errors.add("mobile", "El teléfono (mobile) es obligatorio.");
    // A light test: an @ must be present and a space must not.
    if (email && (email->find('@') == std::string::npos || email->find(' ') != std::string::npos))
        errors.add("email", "El correo no es válido.");
    std::optional<int64_t> group;
    // Checked just for being an integer; no table of groups is consulted.
    if (auto* g = b.if_contains("customer_group_id"); g && !g->is_null()) {
        group = intOf(g);
        if (!group)
            errors.add("customer_group_id", "El grupo de clientes no es válido.");
    }
    if (code && ctx.db.scalar("SELECT 1 FROM contacts WHERE contact_id = ?", *code))
        errors.add("contact_id", "Ya existe un contacto con el código " + *code + ".");
    // The insert below relies on this check when it dereferences type and first.
    errors.throwIfAny();

    std::string name;
    // A business is shown under its business name, or under the first name if it has none. Other
    // contacts join the parts they have with single spaces: "Sra.", "Ana" and "López" give "Sra.
    // Ana López".
    if (contactType == "business")
        name = business.value_or(*first);
    else {
        for (const auto& part : {prefix, first, middle, last})
            if (part)
                name += (name.empty() ? "" : " ") + *part;
    }
    ctx.db.run(
        "INSERT INTO contacts (type, contact_type, name, prefix, first_name, middle_name, last_name, "
        "supplier_business_name, contact_id, tax_number, mobile, email, city, customer_group_id, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        *type, contactType, name, prefix, first, middle, last, business, code, taxNumber, mobile, email, city,
        group, nowTimestamp());
    // Saved at once, since the kv insert further down would change lastId.
    const int64_t id = ctx.db.lastId();
    if (!code) {
        // Like the platform, a contact without a code gets one from its id.
        std::string generated = std::to_string(id);
        // Pads to at least four digits: id 37 becomes CO0037, and id 12345 becomes CO12345.
        while (generated.size() < 4)
            generated.insert(0, "0");
        ctx.db.run("UPDATE contacts SET contact_id = ? WHERE id = ?", "CO" + generated, id);
    }
    // Recorded after the contact exists, because the value is its id. It is kept as text, hence
    // the CAST in the lookup at the top.
    if (key)
        ctx.db.run("INSERT INTO kv (key, value) VALUES (?, ?)", keyName, std::to_string(id));
    return Reply::data(contactById(ctx.db, id));
}

Reply felConfig(Ctx& ctx) {
    // Passing an error_code makes the parser report bad text through ec and return null instead of
    // throwing, so an unreadable setting is answered as JSON null.
    json::error_code ec;
    return Reply::bare(json::parse(ctx.app.store().kv("fel_config"), ec));
}

// The tax register answers a known NIT or CUI, a unique taxpayer whose number begins with the
// typed digits (a NIT typed without its check digit), and the text INVALID for anything else.
Reply nitLookup(Ctx& ctx) {
    // Keeps digits and the letter K, in upper case, so "1234567-k" is looked up as 1234567K. The
    // casts are needed because the cctype functions are undefined for negative char values.
    std::string key;
    for (char c : ctx.params.at(0))
        if (std::isdigit((unsigned char)c) || c == 'k' || c == 'K')
            key.push_back(char(std::toupper((unsigned char)c)));
    std::optional<std::string> found;
    if (!key.empty()) {
        // The exact match comes first, so a complete number is answered even when longer numbers
        // begin with it.
        if (ctx.db.scalar("SELECT 1 FROM taxpayers WHERE nit = ?", key))
            found = key;
        else if (key.size() >= 6) {
            // Two rows are enough to tell a single match from an ambiguous one. At least six
            // characters are required before guessing, and the key holds just digits and K, so it
            // brings no LIKE wildcards of its own.
            Stmt s = ctx.db.query("SELECT nit FROM taxpayers WHERE nit LIKE ? || '%' LIMIT 2", key);
            std::vector<std::string> hits;
            while (s.step())
                hits.push_back(s.str(0));
            if (hits.size() == 1)
                found = hits[0];
        }
    }
    // The refusal is plain text and not JSON, so the reply sets raw and its own content type.
    if (!found) {
        Reply r;
        r.contentType = "text/plain; charset=utf-8";
        r.raw = "INVALID";
        return r;
    }
    // found was read from this table or matched in it, so the step lands on a row. The reply
    // carries that full number as tax_code, not the shorter one that was typed.
    Stmt s = ctx.db.query(
        "SELECT type, tax_name, first_name, middle_name, last_name, business_name, email, address "
        "FROM taxpayers WHERE nit = ?",
        *found);
    s.step();
    auto text = [&](int c) {
        return s.null(c) ? json::value(nullptr) : json::value(s.str(c));
    };
    return Reply::bare(json::object{{"found", true},
                                    {"type", s.str(0)},
                                    {"tax_name", s.str(1)},
                                    {"first_name", text(2)},
                                    {"middle_name", text(3)},
                                    {"last_name", text(4)},
                                    {"business_name", text(5)},
                                    {"email", text(6)},
                                    {"address", text(7)},
                                    {"tax_code", *found}});
}

} // namespace

// Two path families are registered here: contacts under connector/api, and the settings and
// taxpayer lookup under api/pos.
void addContactRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "connector/api/contactapi", listContacts});
    routes.push_back({"POST", "connector/api/contactapi", createContact});
    routes.push_back({"GET", "api/pos/fel/config", felConfig});
    routes.push_back({"GET", "api/pos/fel/nit/{nit}", nitLookup});
}

} // namespace sim
