#pragma once

// A card charge the terminal approved whose sale is not recorded yet is kept on the device with
// its ticket, so that a restart (or leaving the point of sale) never forgets it: the sale screen
// brings both back and the next attempt records the sale with the charge instead of charging the
// card again. One at a time per branch, business and server; removed once the sale is recorded or
// the cashier discards it.

#include "lib/json_util.h"
#include "lib/pos_store.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace vdr {

inline constexpr char kKeptChargeKey[] = "vdr.kept-card-charge.v1";

// The kept document for this register's branch, business and server; none otherwise.
std::optional<json::object> keptChargeFor(const OpenRegister& reg);
// Keeps `document` (none removes what is kept). Completes once written; a failure is logged.
QCoro::Task<> keepChargeFor(OpenRegister reg, std::optional<json::object> document);

} // namespace vdr
