/*
 * Turns the JSON answer of a write into a record and an id, or throws. Text is refused first, then
 * the record is unwrapped, and only then is the id sought, in the record before the whole answer.
 */
#include "lib/write_answer.h"

#include "lib/erp/purchases.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"

namespace vdr {

namespace {

std::optional<qint64> idOf(const json::object& record, const json::value& answer) {
    auto positive = [](std::optional<double> n) -> std::optional<qint64> {
        // The upper bound stays below the qint64 maximum, about 9.22e18, so the cast is defined;
        // NaN fails both comparisons.
        if (n && *n >= 1 && *n < 9.2e18)
            return static_cast<qint64>(*n);
        return std::nullopt;
    };
    if (auto id = positive(numericId(record.if_contains("id"))))
        return id;
    // Sale answers may nest it (`transaction.id`, `data.id`).
    return positive(findSellId(answer));
}

} // namespace

WriteAnswer checkWriteAnswer(const json::value& answer, NeedsId needsId) {
    if (answer.is_string())
        throw UnconfirmedWrite("write answer is not the ERP's JSON");
    WriteAnswer out;
    out.raw = answer;
    // Null and other scalars skip the unwrapping and leave the record empty.
    if (answer.is_object() || answer.is_array())
        out.record = unwrapWrite(answer); // throws ApiError 400 on a refusal
    out.id = idOf(out.record, answer);
    if (needsId == NeedsId::Yes && !out.id)
        throw UnconfirmedWrite("write answer without an id");
    return out;
}

} // namespace vdr
