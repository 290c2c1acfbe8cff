#pragma once
// What the checkout tells the cashier, and how a sale reads in the server's own records: shared by
// the end-to-end tests of the counter.
#include "lib/money.h"

#include <QString>
#include <boost/json.hpp>
#include <string>

namespace vdr::test {

inline const QString kCharged = QStringLiteral("Venta cobrada con éxito.");
inline const QString kQueued = QStringLiteral("Venta guardada · se enviará al reconectar.");

inline std::string str(const boost::json::value& v) {
    return std::string(v.as_string());
}

// An amount of the server's records ("125.5000" or a number) in cents.
inline qint64 cents(const boost::json::value& v) {
    return Money::fromWire(Num(v)).cents();
}

} // namespace vdr::test
