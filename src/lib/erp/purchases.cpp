/*
 * Turns purchases, expenses, stock adjustments and stock transfers into JSON for the ERP server
 * and its answers back into records. Lists are fetched with GET, their filters in the query
 * string, and go through dataList. Writes post a body built by the matching toJson; all but the
 * expense write then pass the answer through unwrapWrite, which either throws an ApiError or
 * yields the object the typed record is made from. dueDate stands apart: it makes no request and
 * works only on a record already read.
 */
#include "lib/erp/purchases.h"

#include "lib/api.h"

#include <cmath>

namespace vdr {

namespace {

// Each element supplies its own toJson, and the order of the lines is kept. An empty vector gives
// an empty array, not an absent value.
template <typename T> json::array bodies(const std::vector<T>& lines) {
    json::array out;
    out.reserve(lines.size());
    for (const T& line : lines)
        out.emplace_back(line.toJson());
    return out;
}

// Keeps "no list" apart from "empty list": nullopt stays nullopt, while a list without elements
// becomes an empty array. The inner call picks the plain vector overload above.
template <typename T> std::optional<json::array> bodies(const std::optional<std::vector<T>>& lines) {
    return lines ? std::optional<json::array>(bodies(*lines)) : std::nullopt;
}

// The server's refusal message in a record: a non-empty text at `error.message`.
std::optional<std::string> refusalOf(const json::value& record) {
    const json::value* error = member(record, "error");
    const auto message = error ? stringMember(*error, "message") : std::nullopt;
    if (message && !message->empty())
        return message;
    return std::nullopt;
}

// Null both for a non-list and for an empty list. The pointer looks into `v`, so it is valid only
// while `v` lives and is not changed.
const json::value* firstElement(const json::value& v) {
    return v.is_array() && !v.get_array().empty() ? &v.get_array().front() : nullptr;
}

} // namespace

json::object PurchaseProductLine::toJson() const {
    return WireObject()
        .add("product_id", product_id)
        .add("variation_id", variation_id)
        .add("quantity", quantity)
        .add("purchase_price", purchase_price)
        .take();
}

json::object NewPurchase::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("contact_id", contact_id)
        .add("transaction_date", transaction_date)
        .add("status", status)
        .add("discount_type", discount_type)
        .add("discount_amount", discount_amount)
        .add("tax_id", tax_id)
        .add("shipping_charges", shipping_charges)
        .add("additional_expense_key_1", additional_expense_key_1)
        .add("additional_expense_value_1", additional_expense_value_1)
        .add("pay_term_number", pay_term_number)
        .add("pay_term_type", pay_term_type)
        .add("additional_notes", additional_notes)
        .add("products", bodies(products))
        .add("payments", bodies(payments))
        .take();
}

json::object NewExpense::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("final_total", final_total)
        .add("transaction_date", transaction_date)
        .add("expense_category_id", expense_category_id)
        .add("expense_for", expense_for)
        .add("ref_no", ref_no)
        .add("additional_notes", additional_notes)
        .add("payment", bodies(payment))
        .take();
}

json::object StockLineBody::toJson() const {
    return WireObject()
        .add("product_id", product_id)
        .add("variation_id", variation_id)
        .add("quantity", quantity)
        .add("unit_price", unit_price)
        .take();
}

json::object NewStockAdjustment::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("adjustment_type", adjustment_type)
        .add("transaction_date", transaction_date)
        .add("products", bodies(products))
        .add("total_amount_recovered", total_amount_recovered)
        .take();
}

json::object NewStockTransfer::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("transfer_location_id", transfer_location_id)
        .add("transaction_date", transaction_date)
        .add("status", status)
        .add("products", bodies(products))
        .take();
}

json::object PurchaseQuery::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("contact_id", contact_id)
        .add("per_page", per_page)
        .take();
}

json::object ExpenseQuery::toJson() const {
    return WireObject().add("location_id", location_id).add("per_page", per_page).take();
}

json::object StockAdjustmentQuery::toJson() const {
    return WireObject().add("location_id", location_id).add("per_page", per_page).take();
}

json::object StockTransferQuery::toJson() const {
    return WireObject().add("per_page", per_page).take();
}

// Accepts a bare record, a record under `data`, and either of these as the first element of a
// list: `[{"data": {"id": 7}}]` and `{"id": 7}` both give `{"id": 7}`. The result is a copy, so it
// may outlive `answer`.
json::object unwrapWrite(const json::value& answer) {
    const json::value* first = answer.is_array() ? firstElement(answer) : &answer;
    // An empty list holds neither a record nor a refusal, so it gives an empty object without
    // throwing.
    if (!first)
        return {};
    const json::value* data = member(*first, "data");
    // The refusal sits on the first record; an answer that wraps it in `data` (as an object or a
    // list) is a refusal all the same: a refused write must never pass for a recorded one.
    const json::value* dataRecord = data && data->is_array() ? firstElement(*data) : data;
    // The outer record is checked first, so its message wins when both carry one. `dataRecord` is
    // null when `data` is absent or an empty list, hence the test. The exception gets the whole
    // answer, not just the refused part.
    for (const json::value* candidate : {first, dataRecord})
        if (candidate)
            if (auto message = refusalOf(*candidate))
                throw ApiError(400, std::move(*message), answer);
    // Once `data` is there it decides alone, with no falling back to the outer record: `{"data":
    // []}` gives an empty object.
    const json::value* record = data ? dataRecord : first;
    return record && record->is_object() ? record->get_object() : json::object{};
}

// The query is taken by value because the coroutine frame then owns it, even when the caller
// passes a temporary. The other requests here do the same with their arguments.
QCoro::Task<std::vector<Purchase>> listPurchases(PurchaseQuery query) {
    json::value answer = co_await api().get("connector/api/purchase" + qs(query.toJson()));
    co_return dataList<Purchase>(std::move(answer));
}

// A refusal found by unwrapWrite is thrown inside the coroutine and reaches the caller when it
// awaits the task.
QCoro::Task<Purchase> createPurchase(NewPurchase purchase) {
    const json::value answer = co_await api().post("connector/api/purchase", json::value(purchase.toJson()));
    co_return Purchase(unwrapWrite(answer));
}

QCoro::Task<std::vector<ExpenseCategory>> getExpenseCategories() {
    json::value answer = co_await api().get("connector/api/expense-categories");
    co_return dataList<ExpenseCategory>(std::move(answer));
}

QCoro::Task<std::vector<Expense>> listExpenses(ExpenseQuery query) {
    json::value answer = co_await api().get("connector/api/expense" + qs(query.toJson()));
    co_return dataList<Expense>(std::move(answer));
}

// Skips unwrapWrite, unlike the other writes here: a 2xx answer with an `error` member is returned
// like any other, for the caller to inspect.
QCoro::Task<json::value> createExpense(NewExpense expense) {
    co_return co_await api().post("connector/api/expense", json::value(expense.toJson()));
}

QCoro::Task<std::vector<StockAdjustment>> listStockAdjustments(StockAdjustmentQuery query) {
    json::value answer = co_await api().get("connector/api/stock-adjustment" + qs(query.toJson()));
    co_return dataList<StockAdjustment>(std::move(answer));
}

QCoro::Task<StockAdjustment> createStockAdjustment(NewStockAdjustment adjustment) {
    const json::value answer =
        co_await api().post("connector/api/stock-adjustment", json::value(adjustment.toJson()));
    co_return StockAdjustment(unwrapWrite(answer));
}

QCoro::Task<std::vector<StockTransfer>> listStockTransfers(StockTransferQuery query) {
    json::value answer = co_await api().get("connector/api/stock-transfer" + qs(query.toJson()));
    co_return dataList<StockTransfer>(std::move(answer));
}

QCoro::Task<StockTransfer> createStockTransfer(NewStockTransfer transfer) {
    const json::value answer =
        co_await api().post("connector/api/stock-transfer", json::value(transfer.toJson()));
    co_return StockTransfer(unwrapWrite(answer));
}

std::optional<QDateTime> dueDate(const json::object& record) {
    const json::value* number = record.if_contains("pay_term_number");
    // An absent term reads as 0 and so ends at the test below.
    const double term = toNum(Num(number));
    // A term beyond a few centuries is no term anyone gave; it would only overflow the calendar.
    // Only a term of 0 means "no term"; a fraction counts its whole days or months.
    if (term == 0 || !std::isfinite(term) || std::fabs(term) > 100000)
        return std::nullopt;
    // Cuts toward zero: 15.9 counts 15 days, and 0.5 counts none, which makes the transaction date
    // itself the due date.
    const double n = std::trunc(term);
    const json::value* date = record.if_contains("transaction_date");
    if (!date || !date->is_string())
        return std::nullopt;
    // Only the first ten characters count, so "2024-01-31 14:05:00" is read as 2024-01-31 and the
    // time of day is dropped.
    const QDate start =
        QDate::fromString(toQString(date->get_string()).left(10), QStringLiteral("yyyy-MM-dd"));
    if (!start.isValid())
        return std::nullopt;

    const json::value* type = record.if_contains("pay_term_type");
    QDate due;
    // Only the exact text "months" selects calendar months; a missing type or any other value
    // counts days.
    if (type && type->is_string() && type->get_string() == "months") {
        // Calendar months keeping the day; a day past the end of the target month carries over
        // (31 January plus one month is 3 March in a common year).
        const int months = start.month() - 1 + int(n);
        // `months` counts from January as 0. November 2024 plus 3 gives 13: year 2025, month 2.
        // The floor here and the added 12 below keep negative terms right: January 2024 minus 1
        // gives -1, which is December 2023, where plain integer division would stay in 2024.
        const int year = start.year() + int(std::floor(months / 12.0));
        const int month = ((months % 12) + 12) % 12 + 1;
        // Starts from the 1st because a date such as 31 February would be invalid; adding the
        // remaining days makes the carry. In a leap year 31 January plus one month is thus 2
        // March.
        due = QDate(year, month, 1).addDays(start.day() - 1);
    } else {
        due = start.addDays(qint64(n));
    }
    // Reached for instance when a large negative term lands on year 0, which QDate does not have.
    if (!due.isValid())
        return std::nullopt;
    // The calendar date is settled first, so a clock change can never move the day; where the day
    // begins with a clock change (midnight does not exist), it starts at its first valid moment.
    const QDateTime midnight = due.startOfDay(Qt::LocalTime);
    if (!midnight.isValid())
        return std::nullopt;
    return midnight;
}

} // namespace vdr
