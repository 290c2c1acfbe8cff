#include "lib/utils.h"

#include <QLocale>

#include <cmath>

namespace vdr {

QString formatMoney(double value, const QString& currencyCode) {
    static const QLocale guatemala(QLocale::Spanish, QLocale::Guatemala);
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
    return (current - previous) / std::fabs(previous) * 100.0;
}

} // namespace vdr
