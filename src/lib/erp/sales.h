#pragma once

#include "lib/api.h"
#include "lib/erp/contacts.h"
#include "lib/erp/record.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vdr {

// A member that may be absent, present as null, or present with a value: the outer optional is
// presence, the inner one the value (nullopt inside is sent as JSON null).
template <typename T> using NullableField = std::optional<std::optional<T>>;

// One line of a sale as the server lists it.
class SellLine : public Record {
public:
    using Record::id;
    using Record::Record;

    std::optional<qint64> productId() const { return id("product_id"); }
    std::optional<qint64> variationId() const { return id("variation_id"); }
    double quantity() const { return num("quantity"); }
    // Absent when the server did not send it.
    std::optional<double> unitPrice() const { return optionalNum("unit_price"); }
    std::optional<double> unitPriceIncTax() const { return optionalNum("unit_price_inc_tax"); }

private:
    std::optional<double> optionalNum(std::string_view key) const {
        const json::value* v = get(key);
        return v && !v->is_null() ? std::optional<double>(num(key)) : std::nullopt;
    }
};

// A sale as the server lists it; every member but id, transaction_date and final_total may be
// absent. Write operations also answer records marked `_offline` (queued; `id` is minus the
// outbox item's id) or `_unconfirmed` (the server said yes without an id; no `id`).
class Sell : public Record {
public:
    using Record::id;
    using Record::Record;

    std::optional<qint64> id() const { return id("id"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    std::optional<QString> invoiceNo() const { return text("invoice_no"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> paymentStatus() const { return text("payment_status"); }
    bool isSuspend() const { return flag("is_suspend"); }
    bool isQuotation() const { return flag("is_quotation"); }
    std::optional<QString> subStatus() const { return text("sub_status"); }
    std::optional<QString> status() const { return text("status"); }
    std::optional<qint64> locationId() const { return id("location_id"); }
    std::optional<qint64> contactId() const { return id("contact_id"); }
    // Credit term length (a number or numeric text); nothing when absent or null.
    std::optional<double> payTermNumber() const {
        const json::value* v = get("pay_term_number");
        return v && !v->is_null() ? std::optional<double>(num("pay_term_number")) : std::nullopt;
    }
    std::optional<QString> payTermType() const { return text("pay_term_type"); }
    Contact contact() const { return object<Contact>("contact"); }
    std::vector<SellLine> sellLines() const { return list<SellLine>("sell_lines"); }
    // The key of the write that created or finished the sale, when the server shows it.
    std::optional<QString> idempotencyKey() const { return text("idempotency_key"); }

    bool isOffline() const { return flag("_offline"); }
    bool isUnconfirmed() const { return flag("_unconfirmed"); }
};

// One line of a payment on a sale or purchase.
class PaymentLine : public Record {
public:
    using Record::Record;
    double amount() const { return num("amount"); }
    std::optional<QString> method() const { return text("method"); }
    std::optional<QString> paidOn() const { return text("paid_on"); }
};

// The payment state of a sale or purchase (checked with paymentInfoSchema).
class PaymentInfo : public Record {
public:
    using Record::id;
    using Record::Record;

    std::optional<qint64> id() const { return id("id"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> paymentStatus() const { return text("payment_status"); }
    double totalPaid() const { return num("total_paid"); }
    std::vector<PaymentLine> paymentLines() const { return list<PaymentLine>("payment_lines"); }
    // What is still owed: final_total − total_paid, in exact cents.
    double balanceDue() const;
};

// Profit and loss of a period. Members beyond these are kept as they come.
class ProfitLoss : public Record {
public:
    using Record::Record;

    double totalSell() const { return num("total_sell"); }
    double totalPurchase() const { return num("total_purchase"); }
    double grossProfit() const { return num("gross_profit"); }
    double netProfit() const { return num("net_profit"); }
    double totalExpense() const { return num("total_expense"); }
    double totalSellReturn() const { return num("total_sell_return"); }
    double totalPurchaseReturn() const { return num("total_purchase_return"); }
    double totalSellDiscount() const { return num("total_sell_discount"); }
    double totalPurchaseDiscount() const { return num("total_purchase_discount"); }
    double totalSellShippingCharge() const { return num("total_sell_shipping_charge"); }
    double totalSellAdditionalExpense() const { return num("total_sell_additional_expense"); }
    double openingStock() const { return num("opening_stock"); }
    double closingStock() const { return num("closing_stock"); }
    double totalAdjustment() const { return num("total_adjustment"); }
    double totalRewardAmount() const { return num("total_reward_amount"); }
    double totalRecovered() const { return num("total_recovered"); }
    std::optional<QString> grossProfitLabel() const { return text("gross_profit_label"); }
};

// Filters of the sale list; absent members are left out of the query.
struct SellQuery {
    std::optional<qint64> location_id;
    std::optional<qint64> contact_id;
    std::optional<QString> payment_status;
    std::optional<QString> start_date; // YYYY-MM-DD
    std::optional<QString> end_date;   // YYYY-MM-DD
    std::optional<int> per_page;
    std::optional<int> page;
    std::optional<QString> order_by_date; // "asc" or "desc"

    // The members in the order the query lists them.
    json::object toParams() const;
};

struct SellProductLine {
    qint64 product_id = 0;
    qint64 variation_id = 0;
    double quantity = 0;   // may be fractional
    double unit_price = 0; // unit price charged, tax included

    json::object toJson() const;
};

struct SellPaymentLine {
    double amount = 0;  // major units
    std::string method; // cash, card, cheque, bank_transfer, other, custom_pay_N
    NullableField<qint64> account_id;

    json::object toJson() const;
};

// One sale to create (or, without location_id, the body that finishes a suspended one).
struct SellInput {
    qint64 location_id = 0;
    qint64 contact_id = 0;
    QString transaction_date;                 // YYYY-MM-DD HH:MM:SS, local
    QString status = QStringLiteral("final"); // "final" or "draft"
    std::optional<int> is_suspend;            // 1 parks the draft as a suspended sale
    std::optional<double> discount_amount;
    std::optional<QString> discount_type; // "fixed" or "percentage"
    std::optional<double> change_return;
    std::optional<QString> sale_note;
    NullableField<qint64> commission_agent;
    NullableField<qint64> selling_price_group_id;
    std::optional<std::string> idempotency_key; // createSell sets one when absent
    std::vector<SellProductLine> products;
    std::optional<std::vector<SellPaymentLine>> payments;

    json::object toJson(bool withLocation = true) const;
};

struct OpenRegisterInput {
    qint64 location_id = 0;
    double initial_amount = 0; // opening cash float

    json::object toJson() const; // always with status "open"
};

// A payment to add to a sale or purchase. The idempotency key lets a payment whose answer was
// lost be sent again without being recorded twice; addTransactionPayment sets one when absent.
struct PaymentInput {
    double amount = 0;
    std::string method;
    NullableField<qint64> account_id;
    std::optional<std::string> idempotency_key;

    json::object toJson() const;
};

// --- operations ----------------------------------------------------------------------------

// Sales without quotations; an answer without `data` gives an empty list.
QCoro::Task<std::vector<Sell>> listSells(SellQuery query = {});
QCoro::Task<Sell> getSellById(qint64 id);
// Suspended drafts of the location, newest first, at most 100.
QCoro::Task<std::vector<Sell>> listHeldSales(qint64 locationId);

// Creates a sale. With the server known offline, when the request finds no connection, or when
// the answer is not the ERP's, the sale goes to the outbox (with the register open on this device)
// and the answer is marked `_offline`. A sale the server refuses throws
// ApiError (also when refused with a success status) and is never queued.
QCoro::Task<Sell> createSell(SellInput sale);
QCoro::Task<Sell> createSell(json::object sale);
// Finishes a suspended sale (no offline path; location_id is not sent). An answer that is not the
// ERP's throws OfflineError, as a lost one does: the sale may or may not be finished.
QCoro::Task<Sell> updateSell(qint64 id, SellInput sale);
QCoro::Task<Sell> updateSell(qint64 id, json::object sale);
// Links a confirmed sale to the register open for the user on the server. `session` pins where
// and as whom (a replayed sale goes where it was queued); none means the current session.
QCoro::Task<json::value> attachSaleToRegister(qint64 saleId,
                                              std::optional<ApiSession> session = std::nullopt);

QCoro::Task<PaymentInfo> getTransactionPayment(qint64 id);
// Online: the answer as it is. Queued: an object with only `_offline` true.
QCoro::Task<json::value> addTransactionPayment(qint64 id, PaymentInput payment);
QCoro::Task<json::value> addTransactionPayment(qint64 id, json::object payment);
QCoro::Task<json::value> getPaymentMethods();
QCoro::Task<json::value> openCashRegister(OpenRegisterInput input);
QCoro::Task<json::value> closeCashRegister(qint64 id, double closingAmount);
// Nothing when the answer carries no report record.
QCoro::Task<std::optional<ProfitLoss>> getProfitLoss(QString startDate, QString endDate,
                                                     std::optional<qint64> locationId = {});

// --- local functions -----------------------------------------------------------------------

// False for quotations and proformas, which the server lists among sales.
bool isRealSale(const Sell& sale);
bool isRealSale(const json::value& sale);
// Reads a sale answer: a refusal (an `error.message` in the first record, also inside a `data`
// list) throws ApiError 400; an answer with an id gives the record with that id; anything else
// is logged and answered as `_unconfirmed`.
Sell parseSellResult(const json::value& answer);
// The sale id in an answer: `id`, `transaction.id` or `data.id` of the first record, when it is a
// finite number (or numeric text) above 0.
std::optional<double> findSellId(const json::value& answer);
// Whether a success answer to a sale or payment is the ERP's: a JSON object or list. Anything
// else (a maintenance page, an empty body) does not confirm the write.
bool isErpWriteAnswer(const json::value& answer);
// A random version-4 UUID.
std::string newIdempotencyKey();
// The id of the cash register open on this device (the `pos_open_register` record), if any.
QCoro::Task<std::optional<qint64>> openRegisterId();
// Stores a sale body in the outbox; answers the `_offline` record.
QCoro::Task<Sell> queueSell(json::object body);

} // namespace vdr
