// Health probe, sign-in and sign-out, and the product pictures.
#include "app.h"
#include "png.h"
#include "records.h"
#include "security.h"

namespace sim {

// Builds the user object that login sends back. The query must step onto a row before a column is
// read, and an id with no row gives an empty object instead of an error. NULL columns become JSON
// null, so the keys are the same for each user found.
json::object userRecord(Db& db, int64_t userId) {
    Stmt s = db.query(
        "SELECT id, username, first_name, last_name, surname, email, role_name FROM users WHERE id = ?",
        userId);
    if (!s.step())
        return {};
    std::string name = s.str(2);
    // The surname stands in just when last_name is NULL: first_name "Ana", last_name NULL and
    // surname "Ruiz" give "Ana Ruiz".
    const std::string last = s.null(3) ? s.str(4) : s.str(3);
    if (!last.empty())
        name += (name.empty() ? "" : " ") + last;
    return json::object{{"id", s.i64(0)},
                        {"name", name},
                        {"username", s.str(1)},
                        {"first_name", s.null(2) ? json::value(nullptr) : json::value(s.str(2))},
                        {"surname", s.null(4) ? json::value(nullptr) : json::value(s.str(4))},
                        {"last_name", s.null(3) ? json::value(nullptr) : json::value(s.str(3))},
                        {"email", s.null(5) ? json::value(nullptr) : json::value(s.str(5))},
                        {"role", s.null(6) ? json::value(nullptr) : json::value(s.str(6))}};
}

namespace {

// Reads nothing from the request or the database, so it answers even when the tables are empty.
Reply health(Ctx&) {
    return Reply::bare(
        json::object{{"service", "vdr-erp"}, {"ok", true}, {"server", "erp-sim"}, {"time", nowTimestamp()}});
}

// Checks run from cheapest to most telling: field presence, then credentials, then the active
// flag. Each failure throws, so a token row is written only for a user who passed them all.
Reply login(Ctx& ctx) {
    Validation errors;
    const json::object empty;
    // A body that is not an object is read as an empty one, so the caller gets both field errors.
    // The reference may point at the local, which therefore has to outlive it.
    const json::object& body = ctx.body.is_object() ? ctx.body.as_object() : empty;
    const auto username = textOf(body.if_contains("username"));
    const auto password = textOf(body.if_contains("password"));
    // The name is trimmed here and again in the lookup, while the password is taken exactly as
    // sent, spaces included.
    if (!username || trim(*username).empty())
        errors.add("username", "El usuario es obligatorio.");
    if (!password || password->empty())
        errors.add("password", "La contraseña es obligatoria.");
    errors.throwIfAny();

    Stmt s = ctx.db.query(
        "SELECT id, password_hash, is_active, location_ids FROM users WHERE lower(username) = lower(?)",
        trim(*username));
    // A user with a NULL hash counts as unknown, which keeps verifyPassword from being handed a
    // missing hash.
    const bool known = s.step() && !s.null(1);
    // An unknown name and a wrong password share one message, so the reply does not reveal which
    // usernames exist.
    if (!known || !verifyPassword(*password, s.str(1)))
        throw messageError(401, "Usuario o contraseña incorrectos.");
    if (s.i64(2) != 1)
        throw messageError(401, "Tu usuario está desactivado. Consulta con el administrador.");
    const int64_t userId = s.i64(0);
    const std::string allowed = s.str(3);

    // The table keeps just the hash; the plain token leaves in this reply and cannot be read back
    // later.
    const std::string token = newToken();
    ctx.db.run("INSERT INTO tokens VALUES (?, ?, ?)", sha256Hex(token), userId, nowTimestamp());

    json::error_code ec;
    json::value full = json::parse(ctx.app.store().kv("business"), ec);
    json::object business{{"id", 1},
                          {"name", full.at("name")},
                          {"currency_symbol", full.at("currency_symbol")},
                          {"currency_code", full.at("currency_code")},
                          {"time_zone", full.at("time_zone")}};
    json::array locations;
    Stmt l = ctx.db.prepare("SELECT id, name, location_id FROM locations WHERE is_active = 1 ORDER BY id");
    while (l.step()) {
        const std::string id = std::to_string(l.i64(0));
        // The commas on both sides make the match whole: with "1,12" allowed, id 2 looks for ",2,"
        // in ",1,12," and is skipped, though a bare "2" would match. An empty list allows each
        // active location.
        if (!allowed.empty() && ("," + allowed + ",").find("," + id + ",") == std::string::npos)
            continue;
        locations.emplace_back(json::object{{"id", l.i64(0)}, {"name", l.str(1)}, {"location_id", l.str(2)}});
    }
    return Reply::bare(json::object{{"token", token},
                                    {"token_type", "Bearer"},
                                    {"tenant", ctx.app.tenant()},
                                    {"user", userRecord(ctx.db, userId)},
                                    {"business", business},
                                    {"locations", locations}});
}

Reply logout(Ctx& ctx) {
    const std::string header = ctx.http.get_header_value("Authorization");
    // Skips the seven characters of "Bearer " and hashes the rest as login did, so this one
    // session ends and the user's other tokens stay.
    ctx.db.run("DELETE FROM tokens WHERE token_hash = ?", sha256Hex(trim(header.substr(7))));
    return Reply::bare(json::object{{"success", true}, {"message", "Sesión cerrada."}});
}

Reply image(Ctx& ctx) {
    const std::string& name = ctx.params.at(0);
    Reply r;
    r.contentType = "image/png";
    // The prefix has 8 characters and the suffix 4, so a longer name leaves something between
    // them: "product_42.png" has 14, and the substr below takes 2 from position 8, "42".
    if (name.rfind("product_", 0) == 0 && name.size() > 12 && name.substr(name.size() - 4) == ".png") {
        const std::string digits = name.substr(8, name.size() - 12);
        // Fewer than ten characters, digits alone, means stoll can neither throw nor overflow. The
        // product must also still name this picture; otherwise the lookup falls through to the
        // images table.
        if (!digits.empty() && digits.size() < 10 &&
            digits.find_first_not_of("0123456789") == std::string::npos &&
            ctx.db.scalar("SELECT 1 FROM products WHERE id = ? AND image = ?", std::stoll(digits), name)) {
            r.raw = productPng(std::stoll(digits));
            return r;
        }
    }
    Stmt s = ctx.db.query("SELECT content_type, bytes FROM images WHERE name = ?", name);
    if (!s.step())
        throw notFound("Imagen no encontrada.");
    r.contentType = s.str(0);
    r.raw = s.bytes(1);
    return r;
}

} // namespace

void addAuthRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "api/health", health, false});
    routes.push_back({"POST", "api/pos/auth/login", login, false});
    routes.push_back({"POST", "api/pos/auth/logout", logout});
    routes.push_back({"GET", "uploads/img/{name}", image, false});
}

} // namespace sim
