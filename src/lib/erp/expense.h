#pragma once

// Expenses and their categories.

#include "lib/erp/record.h"
#include "lib/erp/sales.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

class ExpenseCategory : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
};

class Expense : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> paymentStatus() const { return text("payment_status"); }
    std::optional<QString> categoryName() const { return object<Record>("expense_category").text("name"); }
    // The person the expense is for; the server sends null or an empty list when there is none.
    std::optional<ErpUser> expenseFor() const {
        const json::value* v = get("expense_for");
        return v && v->is_object() ? std::optional<ErpUser>(ErpUser(*v)) : std::nullopt;
    }
    std::optional<QString> additionalNotes() const { return text("additional_notes"); }
};

struct NewExpense {
    qint64 location_id = 0;
    double final_total = 0;
    QString transaction_date; // transaction timestamp
    Nullable<qint64> expense_category_id;
    Nullable<qint64> expense_for; // the user the expense is for
    std::optional<QString> ref_no;
    std::optional<QString> additional_notes;
    // Named `payment` on the wire although it holds a list.
    std::optional<std::vector<SellPaymentLine>> payment;

    json::object toJson() const;
};

struct ExpenseQuery {
    std::optional<qint64> location_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

QCoro::Task<std::vector<ExpenseCategory>> getExpenseCategories();
QCoro::Task<std::vector<Expense>> listExpenses(ExpenseQuery query = {});
// The answer as it is; only an HTTP error status counts as a refusal.
QCoro::Task<json::value> createExpense(NewExpense expense);

} // namespace vdr
