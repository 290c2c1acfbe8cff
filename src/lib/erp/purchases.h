#pragma once

// Purchases from suppliers, expenses and their categories, stock adjustments and transfers
// between locations. None of these writes works without the server.

// One header per record: include only the one needed; this one brings them all.

#include "lib/erp/business.h"
#include "lib/erp/expense.h"
#include "lib/erp/purchase.h"
#include "lib/erp/record.h"
#include "lib/erp/stock_movement.h"
#include "lib/erp/wire.h"

#include <QDateTime>
#include <optional>

namespace vdr {

// The record a write answered. The server refuses some writes with a 2xx status and an error
// body; that becomes an ApiError 400 with the server's message.
json::object unwrapWrite(const json::value& answer);

// The due date of a credit transaction (`transaction_date` plus `pay_term_number` days or calendar
// months, a day past the end of the month carrying over), at local midnight; none without a term.
std::optional<QDateTime> dueDate(const json::object& record);
inline std::optional<QDateTime> dueDate(const Record& record) {
    return dueDate(record.raw());
}

} // namespace vdr
