#pragma once

// Purchases from suppliers, expenses and their categories, stock adjustments and transfers
// between locations. None of these writes works without the server.

#include "lib/erp/business.h"
#include "lib/erp/contacts.h"
#include "lib/erp/record.h"
#include "lib/erp/sales.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

class PurchaseLine : public Record {
public:
    using Record::Record;
    std::optional<qint64> productId() const { return id("product_id"); }
    std::optional<qint64> variationId() const { return id("variation_id"); }
    double quantity() const { return num("quantity"); }
    double purchasePrice() const { return num("purchase_price"); }
};

class Purchase : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    // received, pending or ordered.
    std::optional<QString> status() const { return text("status"); }
    std::optional<QString> paymentStatus() const { return text("payment_status"); }
    double finalTotal() const { return num("final_total"); }
    // The supplier.
    Contact contact() const { return object<Contact>("contact"); }
    std::vector<PurchaseLine> purchaseLines() const { return list<PurchaseLine>("purchase_lines"); }
};

struct PurchaseProductLine {
    qint64 product_id = 0;
    qint64 variation_id = 0;
    double quantity = 0;
    double purchase_price = 0;

    json::object toJson() const;
};

struct NewPurchase {
    qint64 location_id = 0;               // receiving location
    qint64 contact_id = 0;                // supplier
    QString transaction_date;             // transaction timestamp
    std::optional<QString> status;        // received, pending or ordered
    std::optional<QString> discount_type; // fixed or percentage
    std::optional<double> discount_amount;
    Nullable<qint64> tax_id;
    std::optional<double> shipping_charges;
    std::optional<QString> additional_expense_key_1;
    std::optional<double> additional_expense_value_1;
    Nullable<qint64> pay_term_number;
    Nullable<QString> pay_term_type; // days or months
    std::optional<QString> additional_notes;
    std::vector<PurchaseProductLine> products;
    std::optional<std::vector<SellPaymentLine>> payments; // paid at once

    json::object toJson() const;
};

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

// A line of a stock adjustment or transfer, as sent.
struct StockLineBody {
    qint64 product_id = 0;
    qint64 variation_id = 0;
    double quantity = 0;
    double unit_price = 0;

    json::object toJson() const;
};

// A line of a stock adjustment or transfer, as read.
class StockLine : public Record {
public:
    using Record::Record;
    std::optional<qint64> productId() const { return id("product_id"); }
    std::optional<qint64> variationId() const { return id("variation_id"); }
    double quantity() const { return num("quantity"); }
    double unitPrice() const { return num("unit_price"); }
};

struct NewStockAdjustment {
    qint64 location_id = 0;
    QString adjustment_type = QStringLiteral("normal"); // normal or abnormal
    QString transaction_date;
    std::vector<StockLineBody> products;
    std::optional<double> total_amount_recovered;

    json::object toJson() const;
};

class StockAdjustment : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> adjustmentType() const { return text("adjustment_type"); }
    std::vector<StockLine> lines() const { return list<StockLine>("stock_adjustment_lines"); }
};

struct NewStockTransfer {
    qint64 location_id = 0;          // the goods leave here
    qint64 transfer_location_id = 0; // and go here
    QString transaction_date;
    std::optional<QString> status; // completed, pending or in_transit
    std::vector<StockLineBody> products;

    json::object toJson() const;
};

class StockTransfer : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> status() const { return text("status"); }
    std::vector<StockLine> sellLines() const { return list<StockLine>("sell_lines"); }
};

struct PurchaseQuery {
    std::optional<qint64> location_id;
    std::optional<qint64> contact_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

struct ExpenseQuery {
    std::optional<qint64> location_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

struct StockAdjustmentQuery {
    std::optional<qint64> location_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

struct StockTransferQuery {
    std::optional<int> per_page; // transfers have no location filter
    json::object toJson() const;
};

QCoro::Task<std::vector<Purchase>> listPurchases(PurchaseQuery query = {});
// The created purchase; a refusal in the body of a 2xx answer is an ApiError 400.
QCoro::Task<Purchase> createPurchase(NewPurchase purchase);
QCoro::Task<std::vector<ExpenseCategory>> getExpenseCategories();
QCoro::Task<std::vector<Expense>> listExpenses(ExpenseQuery query = {});
// The answer as it is; only an HTTP error status counts as a refusal.
QCoro::Task<json::value> createExpense(NewExpense expense);
QCoro::Task<std::vector<StockAdjustment>> listStockAdjustments(StockAdjustmentQuery query = {});
QCoro::Task<StockAdjustment> createStockAdjustment(NewStockAdjustment adjustment);
QCoro::Task<std::vector<StockTransfer>> listStockTransfers(StockTransferQuery query = {});
QCoro::Task<StockTransfer> createStockTransfer(NewStockTransfer transfer);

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
