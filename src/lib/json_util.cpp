#include "lib/json_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>

namespace vdr {

std::optional<json::value> parseJson(std::string_view text) {
    json::parse_options options;
    options.max_depth = 512;
    boost::system::error_code ec;
    json::value v = json::parse(text, ec, {}, options);
    if (ec)
        return std::nullopt;
    return v;
}

std::string toJsonText(const json::value& value) { return json::serialize(value); }

const json::value* member(const json::value& v, std::string_view key) {
    const json::object* o = v.if_object();
    return o ? o->if_contains(key) : nullptr;
}

std::optional<std::string> stringMember(const json::value& v, std::string_view key) {
    const json::value* m = member(v, key);
    if (!m || !m->is_string())
        return std::nullopt;
    return std::string(m->get_string());
}

std::optional<QString> textMember(const json::value& v, std::string_view key) {
    const json::value* m = member(v, key);
    if (!m || !m->is_string())
        return std::nullopt;
    return toQString(m->get_string());
}

std::optional<double> numericId(const json::value* v) {
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return v->to_number<double>();
    if (v->is_string()) {
        std::string_view s = v->get_string();
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.remove_suffix(1);
        if (s.empty())
            return std::nullopt;
        double d = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

bool sameId(const json::value* a, double b) {
    const auto n = numericId(a);
    return n && *n == b;
}

} // namespace vdr
