#pragma once

#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vdr {

namespace json = boost::json;

// Parses JSON text; nothing when it is not JSON (including invalid UTF-8 and absurd nesting).
std::optional<json::value> parseJson(std::string_view text);
// JSON text; numbers are written as plain decimals (100000, 0.5), never in exponent form.
std::string toJsonText(const json::value& value);
// A number as the wire carries it: the shortest decimal that reads back as the same double,
// without an exponent (100000.0 → "100000", 1e-7 → "0.0000001").
std::string decimalText(double value);

inline QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline QString toQString(const json::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString& s) {
    return s.toStdString();
}
inline json::value toJson(const QString& s) {
    return json::value(json::string_view(s.toStdString()));
}
// A text that may be absent: null when it is.
inline json::value toJson(const std::optional<QString>& s) {
    return s ? toJson(*s) : json::value(nullptr);
}

// Member readers that tolerate absence and wrong types.
const json::value* member(const json::value& v, std::string_view key);
std::optional<std::string> stringMember(const json::value& v, std::string_view key);
std::optional<QString> textMember(const json::value& v, std::string_view key);
// An id read as a number, also when it comes as numeric text ("3", " +58 "); nothing otherwise.
std::optional<double> numericId(const json::value* v);
// Whether two ids are equal when compared as numbers.
bool sameId(const json::value* a, double b);

} // namespace vdr
