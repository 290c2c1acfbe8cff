#pragma once

// Purchases from suppliers: the record as read, the body of a new one, the list query.

#include "lib/erp/contacts.h"
#include "lib/erp/record.h"
#include "lib/erp/sales.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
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

struct PurchaseQuery {
    std::optional<qint64> location_id;
    std::optional<qint64> contact_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

QCoro::Task<std::vector<Purchase>> listPurchases(PurchaseQuery query = {});
// The created purchase; a refusal in the body of a 2xx answer is an ApiError 400.
QCoro::Task<Purchase> createPurchase(NewPurchase purchase);

} // namespace vdr
