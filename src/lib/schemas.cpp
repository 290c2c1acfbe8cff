/*
 * Checks server answers against declarative rules and rebuilds them from the members those rules
 * name. The entry point walks the answer recursively, from object to member to list item, and one
 * shared list of issues collects the violations along the way. A checked value may be incomplete
 * while that list is not empty, so it is handed out only when there are no issues; otherwise the
 * issues are logged together and an exception is thrown.
 */
#include "lib/schemas.h"

#include "lib/json_util.h"
#include "lib/logger.h"

#include <stdexcept>

namespace vdr {

namespace {

using Type = Rule::Type;

// The path joins member names and list indexes with dots, as in "payment_lines.1.amount", so a log
// entry points at the exact spot.
struct Issue {
    std::string path;
    std::string message;
};

const char* kindText(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "un booleano";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        return "un número";
    case json::kind::string:
        return "un texto";
    case json::kind::array:
        return "una lista";
    case json::kind::object:
        return "un objeto";
    }
    return "otro valor";
}

const char* expectedText(Type type) {
    switch (type) {
    case Type::Text:
        return "un texto";
    case Type::NonEmptyText:
        return "un texto no vacío";
    case Type::TextOrNull:
        return "un texto o null";
    case Type::Number:
        return "un número";
    case Type::NumberOrText:
        return "un número o un texto";
    case Type::Object:
        return "un objeto";
    case Type::ListOfObjects:
    case Type::ListOf:
        return "una lista de objetos";
    }
    return "";
}

// Declared ahead because the two checks call each other: an object checks its members, and a list
// member checks its items as objects.
json::value checkObject(const std::vector<Rule>& rules, const json::value& data, const std::string& path,
                        std::vector<Issue>& issues);

// Answers a copy of the value, or nothing after recording an issue. A list with bad items is still
// answered, without those items that are not objects, so a result alone does not prove the value
// valid; the issue list decides.
std::optional<json::value> checkValue(const Rule& rule, const json::value& v, const std::string& path,
                                      std::vector<Issue>& issues) {
    auto fail = [&](std::string message) {
        issues.push_back({path, std::move(message)});
        return std::nullopt;
    };
    // Yields nullopt, which converts to the optional result, so each case can record the problem
    // and leave in one expression.
    auto wrongType = [&] {
        return fail(std::string("se esperaba ") + expectedText(rule.type) + ", se recibió " + kindText(v));
    };
    switch (rule.type) {
    case Type::Text:
        return v.is_string() ? std::optional(v) : wrongType();
    case Type::NonEmptyText:
        if (!v.is_string())
            return wrongType();
        if (v.get_string().empty())
            return fail("el texto no puede estar vacío");
        return v;
    case Type::TextOrNull:
        return v.is_string() || v.is_null() ? std::optional(v) : wrongType();
    case Type::Number:
        return v.is_number() ? std::optional(v) : wrongType();
    case Type::NumberOrText:
        return v.is_number() || v.is_string() ? std::optional(v) : wrongType();
    case Type::Object:
        return v.is_object() ? std::optional(v) : wrongType();
    case Type::ListOfObjects:
    case Type::ListOf: {
        if (!v.is_array())
            return wrongType();
        json::array out;
        const json::array& list = v.get_array();
        // The index is the position in the received list, so skipping a bad item does not shift
        // later paths. Going on after a bad item reports the others in the same pass.
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string itemPath = path + "." + std::to_string(i);
            if (!list[i].is_object()) {
                issues.push_back(
                    {itemPath, std::string("se esperaba un objeto, se recibió ") + kindText(list[i])});
                continue;
            }
            out.push_back(rule.type == Type::ListOf ? checkObject(rule.items, list[i], itemPath, issues)
                                                    : list[i]);
        }
        return json::value(std::move(out));
    }
    }
    return std::nullopt;
}

json::value checkObject(const std::vector<Rule>& rules, const json::value& data, const std::string& path,
                        std::vector<Issue>& issues) {
    const json::object* o = data.if_object();
    if (!o) {
        issues.push_back({path.empty() ? "(raíz)" : path,
                          std::string("se esperaba un objeto, se recibió ") + kindText(data)});
        // This null only fills the place of the result; the issue just recorded makes the caller
        // at the top discard it.
        return nullptr;
    }
    json::object out;
    for (const Rule& rule : rules) {
        const std::string memberPath = path.empty() ? rule.name : path + "." + rule.name;
        const json::value* v = o->if_contains(rule.name);
        // Absent and null differ here. An absent optional member gets its default or is left out,
        // while a null one goes through the type check, so "user": null is an issue but no "user"
        // at all is not.
        if (!v) {
            if (rule.required)
                issues.push_back({memberPath, "falta el miembro requerido"});
            else if (rule.defaultValue)
                out[rule.name] = *rule.defaultValue;
            continue;
        }
        if (auto checked = checkValue(rule, *v, memberPath, issues))
            out[rule.name] = std::move(*checked);
    }
    return out;
}

} // namespace

const Schema& loginSchema() {
    // The null given for "tenant" is a real default, unlike the empty braces, which mean no
    // default. A login without a tenant therefore comes out with "tenant" set to null, while an
    // absent "user" stays absent.
    static const Schema schema{
        {"token", Type::NonEmptyText, true, {}, {}},
        {"tenant", Type::TextOrNull, false, json::value(nullptr), {}},
        {"user", Type::Object, false, {}, {}},
        {"business", Type::Object, false, {}, {}},
        {"locations", Type::ListOfObjects, false, {}, {}},
    };
    return schema;
}

const Schema& paymentInfoSchema() {
    // Leaving out "payment_lines" is accepted, but each line that is present needs an amount: a
    // list holding one empty object gives an issue at "payment_lines.0.amount".
    static const Schema schema{
        {"id", Type::Number, true, {}, {}},
        {"final_total", Type::NumberOrText, true, {}, {}},
        {"payment_status", Type::Text, false, {}, {}},
        {"total_paid", Type::NumberOrText, true, {}, {}},
        {"payment_lines",
         Type::ListOf,
         false,
         {},
         {
             {"amount", Type::NumberOrText, true, {}, {}},
             {"method", Type::Text, false, {}, {}},
             {"paid_on", Type::Text, false, {}, {}},
         }},
    };
    return schema;
}

json::value parseOrThrow(const Schema& rules, const json::value& data, const std::string& scope) {
    std::vector<Issue> issues;
    json::value checked = checkObject(rules, data, "", issues);
    if (issues.empty())
        return checked;

    json::array issueList;
    for (const Issue& issue : issues)
        issueList.push_back(json::object{{"path", issue.path}, {"message", issue.message}});
    // Only this copy loses the token, since the caller's answer must stay as received. The raw
    // answer is logged rather than the checked form, which lacks the members that failed.
    json::value logged = data;
    if (json::object* o = logged.if_object())
        o->erase("token"); // a session token never reaches the log
    logger().error(toQString(scope), QStringLiteral("Respuesta del servidor con forma inesperada"),
                   json::object{{"issues", std::move(issueList)}, {"data", std::move(logged)}});
    throw std::runtime_error("Respuesta inválida del servidor (" + scope + ").");
}

} // namespace vdr
