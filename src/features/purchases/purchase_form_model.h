#pragma once

// What the new-purchase form holds and sends, free of widgets: the lines (one per variation), the
// totals in cents, and the form read into the body of a create.

#include "lib/erp/product.h"
#include "lib/erp/purchase.h"
#include "lib/money.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/value.hpp>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vdr {

// A variation picked from the catalog, with the cost its line starts from.
struct PurchaseItem {
    qint64 productId = 0;
    qint64 variationId = 0;
    QString name; // the product's name, with the variation's when there are several
    Money cost;
};

struct PurchaseFormLine {
    PurchaseItem item;
    int quantity = 1;
    QString costText; // as typed
};

// The receiving states, in the order the form offers them; their labels.
inline constexpr const char* kPurchaseStatuses[] = {"received", "pending", "ordered"};
// "Recibida", "Pendiente", "Solicitada"; empty for any other status.
QString purchaseStatusLabel(const QString& status);

struct PurchaseDraft {
    std::optional<qint64> locationId;
    QString status = QStringLiteral("received");
    std::optional<qint64> supplierId;
    QString date; // YYYY-MM-DD
    QString discountType = QStringLiteral("fixed");
    QString discount;
    std::optional<qint64> taxId;
    double taxRate = 0; // the chosen tax's percentage
    QString shipping;
    QString payTermNumber;
    QString payTermType = QStringLiteral("days");
    QString paidNow;
    std::vector<PurchaseFormLine> lines;
};

// The cost a new line starts from: the variation's purchase price when the catalog has one above
// 0, else the latest price it was bought at that the client knows, else 0. Never the selling price.
Money startingCost(const Product& product, qint64 variationId,
                   const std::map<qint64, Money>& latestPurchasePrices);
// The latest purchase price of each variation in purchases listed newest first.
std::map<qint64, Money> latestPurchasePrices(const std::vector<Purchase>& newestFirst);

// Adding the same variation again raises its line by one; another variation is a new line.
void addPurchaseItem(PurchaseDraft& draft, const PurchaseItem& item);
void raiseQuantity(PurchaseDraft& draft, std::size_t line);
void lowerQuantity(PurchaseDraft& draft, std::size_t line); // never below 1
void removeLine(PurchaseDraft& draft, std::size_t line);

struct PurchaseTotals {
    Money subtotal;
    Money discount;
    Money afterDiscount;
    Money tax;
    Money total;
};
// What the form shows while typing; text that cannot be read counts as 0 here (registering
// refuses it instead).
PurchaseTotals purchaseTotals(const PurchaseDraft& draft);

// "Registrar compra" waits for a branch, a supplier and a line.
bool purchaseReady(const PurchaseDraft& draft);

// The draft read into the body to send, or the line to show instead. Amounts go through the one
// strict parser: an unreadable cost would otherwise book the goods at 0.
std::variant<NewPurchase, QString> readPurchaseDraft(const PurchaseDraft& draft, const QString& timeOfDay);
// What the purchase's idempotency key stands for: every field, its date included, but not the
// time of day, which is taken anew on every press. A change of any of it is another purchase.
std::string purchaseKeyBody(const NewPurchase& purchase);
// What the sidebar says while a purchase is being registered.
QString savingHoldText();

// Creates the purchase with the submission's key, so a retry after a lost answer books it once.
// Fails unless the answer names the new purchase.
QCoro::Task<boost::json::value> submitPurchase(NewPurchase purchase, std::string idempotencyKey);

// The line shown when registering failed: the server's message, else "No se pudo registrar la compra.".
QString purchaseSaveErrorText(std::exception_ptr error);

} // namespace vdr
