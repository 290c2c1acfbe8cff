/*
 * Reads and writes JSON text and picks members out of parsed values without throwing on absent or
 * mistyped ones. Writing goes from `toJsonText` into the recursive `writeValue`, which appends to
 * one shared string and leaves doubles to `decimalText`. The string and text readers build on
 * `member`, and `sameId` on `numericId`.
 */
#include "lib/json_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>

namespace vdr {

std::optional<json::value> parseJson(std::string_view text) {
    json::parse_options options;
    // Boost.JSON stops at 32 levels by default. Text nested deeper than 512 fails with an error
    // code, which also bounds how deep `writeValue` recurses on a parsed value.
    options.max_depth = 512;
    boost::system::error_code ec;
    json::value v = json::parse(text, ec, {}, options);
    if (ec)
        return std::nullopt;
    return v;
}

namespace {

// Boost.JSON 1.81 writes every double in exponent form (12.5 as "1.25E1"). Servers accept it, but
// amounts on the wire and in stored files should read as people write them, so doubles are
// written as plain decimals instead (see decimalText).
void writeString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative, pass the
        // test for control characters and index `hex` out of bounds.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Appends one value and calls itself for each element, so the stack grows with nesting. Object
// members come out in the order the object holds them, with no spaces added.
void writeValue(std::string& out, const json::value& v) {
    char buf[64];
    switch (v.kind()) {
    case json::kind::null:
        out += "null";
        return;
    case json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        return;
    case json::kind::int64: {
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v.get_int64());
        out.append(buf, ptr);
        return;
    }
    case json::kind::uint64: {
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
        out.append(buf, ptr);
        return;
    }
    case json::kind::double_: {
        const double d = v.get_double();
        if (!std::isfinite(d)) {
            out += "null"; // JSON has no infinities
            return;
        }
        out += decimalText(d);
        return;
    }
    case json::kind::string:
        writeString(out, v.get_string());
        return;
    case json::kind::array: {
        out += '[';
        bool first = true;
        for (const json::value& e : v.get_array()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, e);
        }
        out += ']';
        return;
    }
    case json::kind::object: {
        out += '{';
        bool first = true;
        for (const auto& kv : v.get_object()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, kv.key());
            out += ':';
            writeValue(out, kv.value());
        }
        out += '}';
        return;
    }
    }
}

} // namespace

// Expects a finite number: `to_chars` would spell others as "inf" or "nan", which is not JSON, so
// `writeValue` writes null for those before getting here.
std::string decimalText(double value) {
    // The shortest round-trip form may choose an exponent (100000 as "1e+05"), which some servers
    // and every person misread; the fixed form keeps the same digits. The longest fixed double
    // (the smallest subnormal) needs about 330 characters.
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string toJsonText(const json::value& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

// The result points into `v` and is good only while `v` lives unchanged. A member holding JSON
// null is still found; a null pointer means the key is absent or `v` is no object.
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

// Numbers are converted directly, while strings must be numeric from end to end once trimmed. For
// " +58 " the spaces go, then the plus, and "58" reads as 58; a lone "+" keeps its sign and is
// refused.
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
        // A leading plus is a sign like any other ("+58"), as long as a number follows it.
        if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        double d = 0;
        // `from_chars` ignores the locale and accepts a minus but no plus. It stops at the first
        // foreign character, so `ptr` must reach the end or "12a" would read as 12; it also
        // accepts "inf" and "nan", which the last test rejects.
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// 3, 3.0 and "3" all match 3; an id that cannot be read matches nothing.
bool sameId(const json::value* a, double b) {
    const auto n = numericId(a);
    return n && *n == b;
}

} // namespace vdr
