/*
 * Converts settings between stored JSON and the types their readers see, paired per setting
 * through the function pointers of `SettingValue`. The reading side checks the JSON type before
 * taking a value, so null or an unexpected type ends in a fallback instead of an exception.
 */
#include "lib/settings.h"

#include "lib/clock.h"
#include "lib/config.h"
#include "lib/json_util.h"

#include <cmath>

namespace vdr::settings::detail {

QString apiBaseOrDefault(const json::value& stored) {
    return stored.is_string() ? toQString(stored.get_string()) : APP().defaultApiBase;
}

std::optional<QString> textOrNone(const json::value& stored) {
    if (!stored.is_string())
        return std::nullopt;
    return toQString(stored.get_string());
}

// No text becomes an explicit null, which `textOrNone` reads back as none; an empty text stays a
// text.
json::value fromTextOrNone(const std::optional<QString>& value) {
    return value ? toJson(*value) : json::value(nullptr);
}

QString textOrEmpty(const json::value& stored) {
    return stored.is_string() ? toQString(stored.get_string()) : QString();
}

json::value fromText(const QString& value) {
    return toJson(value);
}

json::value asStored(const json::value& stored) {
    return stored;
}

json::value sameValue(const json::value& value) {
    return value;
}

bool trueOnly(const json::value& stored) {
    return stored.is_bool() && stored.get_bool();
}

json::value fromBool(const bool& value) {
    return json::value(value);
}

double positiveMsOrDefault(const json::value& stored) {
    // Integers count as numbers too, so a stored 15000 reads as 15000.0; the text "15000" becomes
    // 0 and fails the test below.
    const double ms = stored.is_number() ? stored.to_number<double>() : 0;
    return std::isfinite(ms) && ms > 0 ? ms : double(timings().healthTimeoutMs);
}

json::value fromMs(const double& value) {
    // A whole number is stored as one (15000, not 1.5E4).
    if (value == std::floor(value) && std::fabs(value) < 9.0e15)
        return json::value(std::int64_t(value));
    // Takes fractions such as 0.5, NaN, which equals nothing, and magnitudes from 9.0e15 up,
    // infinity included, which could overflow the integer cast.
    return json::value(value);
}

QString paperWidthOrDefault(const json::value& stored) {
    // Only the text matches: a stored number 58 gives "80".
    return stored.is_string() && stored.get_string() == "58" ? QStringLiteral("58") : QStringLiteral("80");
}

} // namespace vdr::settings::detail
