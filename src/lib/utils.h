#pragma once

#include <QString>
#include <optional>

namespace vdr {

// es-GT currency style of the platform ("Q12,345.50" for GTQ). No screen uses it; screens use
// fmtMoney.
QString formatMoney(double value, const QString& currencyCode = QStringLiteral("GTQ"));

// Signed percentage change against the previous value; when the previous value is 0 (or not a
// number), 100 if the current value is above 0, else nothing.
std::optional<double> pctDelta(double current, double previous);

// A quantity for the screen: fixed notation, no trailing zeros ("1000000", "2.5", "0").
QString plainQuantity(double value);

} // namespace vdr
