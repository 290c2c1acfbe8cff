/*
 * Holds the rules of the new-purchase form as plain functions over a draft. Line edits change the
 * draft in place; the totals then read its text leniently for display, while reading it for
 * sending is strict and gives either a NewPurchase or the line to show instead. That NewPurchase
 * goes two ways: reduced to the text its key stands for, and posted together with the key. Nothing
 * is remembered between calls, so the caller keeps the draft and the key.
 */
#include "features/purchases/purchase_form_model.h"

#include "lib/api.h"
#include "lib/error_text.h"
#include "lib/write_answer.h"

#include <algorithm>
#include <boost/json/serialize.hpp>

namespace vdr {

namespace {

Money readOrZero(const QString& text) {
    if (text.trimmed().isEmpty())
        return {};
    return parseAmount(text).value_or(Money());
}

// An amount Money cannot hold throws; caught here, one such record counts as 0 instead of aborting
// a whole price lookup.
Money wireMoneyOrZero(const Record& record, std::string_view key) {
    try {
        return record.money(key);
    } catch (const AmountOutOfRange&) {
        return {};
    }
}

// An optional amount field: empty is 0, unreadable is the hint naming the field.
std::variant<Money, QString> optionalAmount(const QString& text, const QString& field) {
    if (text.trimmed().isEmpty())
        return Money();
    if (const auto amount = parseAmount(text))
        return *amount;
    return QStringLiteral("%1: %2").arg(field, amountFieldHint());
}

// As a person would type it: "150", "150.5", "0.05".
QString typedAmount(Money amount) {
    QString text = QString::fromStdString(fixed2(amount));
    // "150.50" becomes "150.5", and "150.00" becomes "150." and then "150". The decimal point is
    // what stops the loop, so it must go after the zeros: removed first, "150" would shrink to
    // "15".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

QString purchaseStatusLabel(const QString& status) {
    if (status == QLatin1String("received"))
        return QStringLiteral("Recibida");
    if (status == QLatin1String("pending"))
        return QStringLiteral("Pendiente");
    if (status == QLatin1String("ordered"))
        return QStringLiteral("Solicitada");
    return {};
}

Money startingCost(const Product& product, qint64 variationId,
                   const std::map<qint64, Money>& latestPurchasePrices) {
    for (const ProductVariationGroup& group : product.variationGroups())
        for (const ProductVariationRow& v : group.variations())
            if (v.id() == variationId) {
                // A price of 0 or one out of range does not count as the variation's own, so the
                // search falls through to the known prices below.
                if (const Money own = wireMoneyOrZero(v, "default_purchase_price"); own.cents() > 0)
                    return own;
            }
    const auto known = latestPurchasePrices.find(variationId);
    return known != latestPurchasePrices.end() ? known->second : Money();
}

// emplace leaves an existing entry alone, so the first purchase that mentions a variation decides
// its price. Given the list in another order, this would return older prices without any sign of
// it.
std::map<qint64, Money> latestPurchasePrices(const std::vector<Purchase>& newestFirst) {
    std::map<qint64, Money> prices;
    for (const Purchase& purchase : newestFirst)
        for (const PurchaseLine& line : purchase.purchaseLines())
            if (const auto variation = line.variationId())
                prices.emplace(*variation, wireMoneyOrZero(line, "purchase_price")); // keeps the newest
    return prices;
}

// Lines match on the variation alone. A repeat pick raises the quantity and leaves costText as it
// is, so a cost already typed is not replaced by the catalog's.
void addPurchaseItem(PurchaseDraft& draft, const PurchaseItem& item) {
    for (PurchaseFormLine& line : draft.lines)
        if (line.item.variationId == item.variationId) {
            ++line.quantity;
            return;
        }
    // An unknown cost stays empty rather than 0, so it is typed rather than booked at nothing.
    draft.lines.push_back({item, 1, item.cost.cents() > 0 ? typedAmount(item.cost) : QString()});
}

void raiseQuantity(PurchaseDraft& draft, std::size_t line) {
    if (line < draft.lines.size())
        ++draft.lines[line].quantity;
}

// At 1 the quantity stays 1; only removeLine takes a line away. As in the other two line edits, an
// index past the end changes nothing.
void lowerQuantity(PurchaseDraft& draft, std::size_t line) {
    if (line < draft.lines.size())
        draft.lines[line].quantity = std::max(1, draft.lines[line].quantity - 1);
}

void removeLine(PurchaseDraft& draft, std::size_t line) {
    if (line < draft.lines.size())
        draft.lines.erase(draft.lines.begin() + std::ptrdiff_t(line));
}

// Two units at 100 give a subtotal of 200; a 10 percentage discount takes 20 and leaves 180; a tax
// rate of 12 adds 21.60 and shipping of 15 makes 216.60. Tax is taken after the discount, and
// shipping is added untaxed.
PurchaseTotals purchaseTotals(const PurchaseDraft& draft) {
    PurchaseTotals t;
    for (const PurchaseFormLine& line : draft.lines)
        t.subtotal += readOrZero(line.costText).times(line.quantity);
    const Money discount = readOrZero(draft.discount);
    t.discount = draft.discountType == QLatin1String("percentage")
                     ? t.subtotal.times(discount.toMajor() / 100.0)
                     : discount;
    // A fixed discount of 80 on a subtotal of 50 gives 0 here, not -30, so tax is 0 as well and
    // the total is the shipping alone. The discount field itself still says 80.
    t.afterDiscount = std::max(Money(), t.subtotal - t.discount);
    t.tax = t.afterDiscount.times(draft.taxRate / 100.0);
    t.total = t.afterDiscount + t.tax + readOrZero(draft.shipping);
    return t;
}

bool purchaseReady(const PurchaseDraft& draft) {
    return draft.locationId && draft.supplierId && !draft.lines.empty();
}

// Stops at the first problem, so the form gets one message at a time. The purchaseReady check has
// to come first: the branch and supplier are dereferenced below without another test.
std::variant<NewPurchase, QString> readPurchaseDraft(const PurchaseDraft& draft, const QString& timeOfDay) {
    if (!purchaseReady(draft))
        return QStringLiteral("Elige la sucursal, el proveedor y al menos un producto.");
    if (draft.date.isEmpty())
        return QStringLiteral("Escribe la fecha de la compra.");
    NewPurchase p;
    p.location_id = *draft.locationId;
    p.contact_id = *draft.supplierId;
    p.transaction_date = draft.date + QLatin1Char(' ') + timeOfDay;
    p.status = draft.status;
    p.discount_type = draft.discountType;
    const auto discount = optionalAmount(draft.discount, QStringLiteral("Descuento"));
    if (auto* line = std::get_if<QString>(&discount))
        return *line;
    // This is the number as typed. For a percentage discount of 10 it sends 10, with discount_type
    // telling how to read it, not the money taken off.
    p.discount_amount = std::get<Money>(discount).toMajor();
    if (draft.taxId)
        p.tax_id = *draft.taxId;
    const auto shipping = optionalAmount(draft.shipping, QStringLiteral("Envío"));
    if (auto* line = std::get_if<QString>(&shipping))
        return *line;
    p.shipping_charges = std::get<Money>(shipping).toMajor();
    // A blank term leaves both the number and its type unset. Otherwise only whole numbers from 0
    // up pass: toInt refuses "1.5" and "30 días".
    if (const QString term = draft.payTermNumber.trimmed(); !term.isEmpty()) {
        bool ok = false;
        const int n = term.toInt(&ok);
        if (!ok || n < 0)
            return QStringLiteral("Plazo de pago: escribe un número entero de días o meses.");
        p.pay_term_number = qint64(n);
        p.pay_term_type = draft.payTermType;
    }
    for (const PurchaseFormLine& line : draft.lines) {
        // Cost has no shortcut that turns an empty field into 0, unlike the optional amounts;
        // whatever the parser cannot read refuses the whole purchase and names the product.
        const auto cost = parseAmount(line.costText);
        if (!cost)
            return QStringLiteral("Costo de %1: %2").arg(line.item.name, amountFieldHint());
        p.products.push_back(
            {line.item.productId, line.item.variationId, double(line.quantity), cost->toMajor()});
    }
    const auto paid = optionalAmount(draft.paidNow, QStringLiteral("Pago ahora"));
    if (auto* line = std::get_if<QString>(&paid))
        return *line;
    // Nothing paid now means no payment entry at all, rather than a cash line of 0.
    if (const Money now = std::get<Money>(paid); now.cents() > 0) {
        SellPaymentLine cash;
        cash.amount = now.toMajor();
        cash.method = "cash";
        cash.account_id = std::optional<qint64>();
        p.payments = std::vector<SellPaymentLine>{cash};
    }
    return p;
}

// Both parameters are taken by value because a coroutine keeps its own copies across the wait;
// references could outlive the caller's objects. The key joins the body only here, so it is never
// part of the text purchaseKeyBody compares.
QCoro::Task<json::value> submitPurchase(NewPurchase purchase, std::string idempotencyKey) {
    json::object body = purchase.toJson();
    body["idempotency_key"] = idempotencyKey;
    json::value answer = co_await api().post("connector/api/purchase", json::value(std::move(body)));
    checkWriteAnswer(answer, NeedsId::Yes);
    co_return answer;
}

QString purchaseSaveErrorText(std::exception_ptr error) {
    return actionErrorText(error, QStringLiteral("No se pudo registrar la compra."));
}

QString savingHoldText() {
    return QStringLiteral("Registrando la compra… espera a que termine para salir.");
}

std::string purchaseKeyBody(const NewPurchase& purchase) {
    json::object keyed = purchase.toJson();
    // transaction_date carries the time of the press. Keeping its first ten characters means
    // presses at 14:20 and 14:21 on an unchanged form give the same text, while another date gives
    // a different one.
    keyed["transaction_date"] = json::string(purchase.transaction_date.left(10).toStdString());
    return json::serialize(keyed);
}

} // namespace vdr
