/*
 * Formats money and quantities as text and computes percentage changes, with free functions that
 * share no mutable state.
 */
#include "lib/utils.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace vdr {

QString formatMoney(double value, const QString& currencyCode) {
    static const QLocale guatemala(QLocale::Spanish, QLocale::Guatemala);
    // GTQ takes the locale's own symbol; another code, such as USD, is printed as it stands.
    const QString symbol = currencyCode == QLatin1String("GTQ")
                               ? guatemala.currencySymbol(QLocale::CurrencySymbol)
                               : currencyCode;
    return guatemala.toCurrencyString(value, symbol, 2);
}

std::optional<double> pctDelta(double current, double previous) {
    if (previous == 0 || std::isnan(previous)) {
        if (current > 0)
            return 100.0;
        return std::nullopt;
    }
    // Dividing by the magnitude keeps the sign as the direction: from -50 to -25 gives 25 / 50, so
    // +50.
    return (current - previous) / std::fabs(previous) * 100.0;
}

QString plainQuantity(double value) {
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0"); // also for -0
    // The shortest text that reads back as the same number, never in exponent form.
    char buf[400];
    // Fixed notation of a double can run past 300 characters, which is why the buffer holds 400.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString::number(value, 'f', 2);
}

} // namespace vdr
