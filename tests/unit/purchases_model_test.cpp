/*
 * Checks the purchase form and the rows and detail that show saved purchases. A PurchaseDraft
 * holds amounts as typed text. purchaseTotals turns it into cents while the user types and
 * tolerates bad text, while readPurchaseDraft either builds a NewPurchase for the request or
 * returns a line saying what is wrong. Most form tests start from one valid draft and change a few
 * fields, so a failure points to that change. The last test feeds purchase JSON to the rows model
 * and to purchaseDetail and compares the texts shown.
 */
#include "erp_wire_support.h"
#include "features/purchases/purchase_form_model.h"
#include "features/purchases/purchase_rows.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The name carries the variation id, as in "Camisa 31", and the refusal texts expected further
// down quote it.
PurchaseItem item(qint64 variation, qint64 costCents, qint64 product = 6) {
    return {product, variation, QStringLiteral("Camisa %1").arg(variation), Money::fromCents(costCents)};
}

// The smallest draft that can be sent: branch, supplier, date and one line with quantity 1 at
// 25.00. Fields not set here keep the defaults of PurchaseDraft.
PurchaseDraft readyDraft() {
    PurchaseDraft d;
    d.locationId = 1;
    d.supplierId = 9;
    d.date = QStringLiteral("2024-05-02");
    addPurchaseItem(d, item(31, 2500));
    return d;
}

// Compared as the wire carries it.
std::string bodyOf(const PurchaseDraft& d) {
    auto read = readPurchaseDraft(d, QStringLiteral("14:03:09"));
    // A refused draft is reported with its text, and the empty string returned then fails the
    // comparison as well, without std::get throwing.
    if (auto* line = std::get_if<QString>(&read)) {
        ADD_FAILURE() << line->toStdString();
        return {};
    }
    return json::serialize(std::get<NewPurchase>(read).toJson());
}

// Passes the expected text through the same serializer as the real body, so spaces and line breaks
// do not count. The order of the members still does.
std::string wire(std::string_view expected) {
    return json::serialize(J(expected));
}

} // namespace

TEST(PurchaseForm, TotalsInCents) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> lines; // quantity, cost as typed
        const char* discountType;
        const char* discount;
        double taxRate;
        // Added after the tax and not taxed itself. In the first case 100.00 less 10 % is 90.00,
        // 12 % of that is 10.80, and 5.00 of shipping makes 105.80.
        const char* shipping;
        // All in cents. A discount larger than the subtotal leaves 0 and not a negative amount, so
        // the tax is 0 too and only the shipping of 500 remains in the total. For 33.33 less 12.5
        // %, the exact 2916.375 is kept as 2916.
        qint64 subtotal, afterDiscount, tax, total;
    } cases[] = {
        {"percentage discount, tax and shipping",
         {{1, "100"}},
         "percentage",
         "10",
         12,
         "5",
         10000,
         9000,
         1080,
         10580},
        {"fixed discount above the subtotal stops at 0",
         {{1, "100"}},
         "fixed",
         "150",
         12,
         "5",
         10000,
         0,
         0,
         500},
        {"cents never drift across lines", {{3, "0.10"}, {7, "0.20"}}, "fixed", "", 0, "", 170, 170, 0, 170},
        {"half a cent of tax rounds up", {{1, "0.25"}}, "fixed", "", 10, "", 25, 25, 3, 28},
        {"unreadable text counts as 0 while typing",
         {{2, "12,5"}, {1, "4"}},
         "fixed",
         "abc",
         0,
         "x",
         400,
         400,
         0,
         400},
        {"a percentage on an odd subtotal", {{1, "33.33"}}, "percentage", "12.5", 0, "", 3333, 2916, 0, 2916},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurchaseDraft d;
        qint64 variation = 1;
        for (const auto& [qty, cost] : c.lines) {
            // Every line needs its own variation id, or addPurchaseItem would raise the quantity
            // of the existing line and d.lines.back() would be overwritten. The cost of 0 is only
            // a filler until costText is set.
            addPurchaseItem(d, item(variation++, 0));
            d.lines.back().quantity = qty;
            d.lines.back().costText = QString::fromUtf8(cost);
        }
        d.discountType = QString::fromUtf8(c.discountType);
        d.discount = QString::fromUtf8(c.discount);
        d.taxRate = c.taxRate;
        d.shipping = QString::fromUtf8(c.shipping);
        const PurchaseTotals t = purchaseTotals(d);
        EXPECT_EQ(t.subtotal.cents(), c.subtotal);
        EXPECT_EQ(t.afterDiscount.cents(), c.afterDiscount);
        EXPECT_EQ(t.tax.cents(), c.tax);
        EXPECT_EQ(t.total.cents(), c.total);
    }
}

TEST(PurchaseForm, LinesAreKeyedByVariation) {
    PurchaseDraft d;
    // Adding the same variation again raises its quantity, so three calls leave one line with 3.
    for (int i = 0; i < 3; ++i)
        addPurchaseItem(d, item(31, 2500));
    addPurchaseItem(d, item(32, 2700)); // the same product's second variation is its own line
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0].quantity, 3);
    EXPECT_EQ(d.lines[1].item.variationId, 32);
    // The cost field starts from the item's price in cents, written without needless zeros: 2700
    // gives "27".
    EXPECT_EQ(d.lines[1].costText, QStringLiteral("27"));
    // The quantity stops at 1; a line goes away only through removeLine.
    lowerQuantity(d, 1);
    EXPECT_EQ(d.lines[1].quantity, 1);
    raiseQuantity(d, 1);
    lowerQuantity(d, 0);
    EXPECT_EQ(d.lines[0].quantity, 2);
    EXPECT_EQ(d.lines[1].quantity, 2);
    // Removing a line shifts the later ones down, so variation 32 is now at index 0.
    removeLine(d, 0);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].item.variationId, 32);
    removeLine(d, 5); // out of range: nothing
    EXPECT_EQ(d.lines.size(), 1u);
}

TEST(PurchaseForm, CostStartsFromThePurchasePriceNeverTheSellingPrice) {
    // The three variations cover a purchase price of 40, one of 0 and a missing one. All have the
    // same selling price of 75, which would show up in the results if it were ever used as the
    // cost.
    const Product product(J(R"({"id":6,"name":"Camisa","product_variations":[{"variations":[
        {"id":31,"name":"S","default_purchase_price":"40.0000","sell_price_inc_tax":"75.00"},
        {"id":32,"name":"M","default_purchase_price":"0","sell_price_inc_tax":"75.00"},
        {"id":33,"name":"L","sell_price_inc_tax":"75.00"}]}]})"));
    // The order matters: for variation 32 the first purchase met gives 42.50, and the older 39.00
    // must not replace it. Variation 31 was once bought at 38.00, but its own price of 40.00 wins.
    const std::vector<Purchase> newestFirst{
        Purchase(J(R"({"id":2,"transaction_date":"2024-05-02","final_total":1,
            "purchase_lines":[{"variation_id":32,"purchase_price":"42.5000"}]})")),
        Purchase(J(R"({"id":1,"transaction_date":"2024-05-01","final_total":1,
            "purchase_lines":[{"variation_id":32,"purchase_price":"39.0000"},
                              {"variation_id":31,"purchase_price":"38.0000"}]})")),
    };
    const auto latest = latestPurchasePrices(newestFirst);
    EXPECT_EQ(startingCost(product, 31, latest).cents(), 4000); // its own purchase price first
    EXPECT_EQ(startingCost(product, 32, latest).cents(), 4250); // none: the newest known purchase
    EXPECT_EQ(startingCost(product, 33, latest).cents(), 0);    // nothing known: left to type
    PurchaseDraft d;
    addPurchaseItem(d, {6, 33, QStringLiteral("Camisa L"), startingCost(product, 33, latest)});
    // An unknown cost leaves the field empty and not "0". readPurchaseDraft refuses an empty cost,
    // so the user has to type one before saving.
    EXPECT_EQ(d.lines[0].costText, QString());
}

TEST(PurchaseForm, RequestBody) {
    PurchaseDraft d = readyDraft();
    addPurchaseItem(d, item(32, 2712));
    d.lines[1].quantity = 4;
    d.status = QStringLiteral("pending");
    d.discountType = QStringLiteral("percentage");
    d.discount = QStringLiteral("10");
    // The tax id goes into the body, while the rate serves the totals and is not sent.
    d.taxId = 3;
    d.taxRate = 12;
    d.shipping = QStringLiteral("5.50");
    d.payTermNumber = QStringLiteral("30");
    d.payTermType = QStringLiteral("months");
    d.paidNow = QStringLiteral("50");
    // The date gets the time passed by bodyOf. The payment is written 50.0 because a double and an
    // integer serialize differently, and this amount is sent as a double while the whole amounts
    // around it are integers.
    EXPECT_EQ(bodyOf(d), wire(R"({"location_id":1,"contact_id":9,"transaction_date":"2024-05-02 14:03:09",
        "status":"pending","discount_type":"percentage","discount_amount":10,"tax_id":3,"shipping_charges":5.5,
        "pay_term_number":30,"pay_term_type":"months",
        "products":[{"product_id":6,"variation_id":31,"quantity":1,"purchase_price":25},
                    {"product_id":6,"variation_id":32,"quantity":4,"purchase_price":27.12}],
        "payments":[{"amount":50.0,"method":"cash","account_id":null}]})"));

    // Optional members left empty: 0 amounts, no tax, no term (even with a type), no payment.
    PurchaseDraft plain = readyDraft();
    plain.payTermType = QStringLiteral("months");
    plain.paidNow = QStringLiteral("0");
    // Type "months" without a number drops both term members, and a paid amount of 0 drops the
    // payments list, but the discount and shipping are still sent as 0.
    EXPECT_EQ(bodyOf(plain), wire(R"({"location_id":1,"contact_id":9,"transaction_date":"2024-05-02 14:03:09",
        "status":"received","discount_type":"fixed","discount_amount":0,"shipping_charges":0,
        "products":[{"product_id":6,"variation_id":31,"quantity":1,"purchase_price":25}]})"));
}

// The key stands for the purchase: the time of each press is not part of it, its date is.
TEST(PurchaseForm, IdempotencyKeyFollowsEveryFieldButTheTimeOfDay) {
    // std::get throws if the draft is refused, so the drafts compared here must all be valid ones.
    const auto keyOf = [](const PurchaseDraft& d, const char* time) {
        return purchaseKeyBody(std::get<NewPurchase>(readPurchaseDraft(d, QString::fromLatin1(time))));
    };
    const PurchaseDraft d = readyDraft();
    // Pressing save again later the same day must give the same key, so that a retry is recognized
    // as the same purchase.
    EXPECT_EQ(keyOf(d, "10:00:00"), keyOf(d, "16:45:12"));
    PurchaseDraft otherDay = d;
    otherDay.date = QStringLiteral("2024-05-03");
    EXPECT_NE(keyOf(otherDay, "10:00:00"), keyOf(d, "10:00:00"));
    PurchaseDraft otherSupplier = d;
    otherSupplier.supplierId = 10;
    EXPECT_NE(keyOf(otherSupplier, "10:00:00"), keyOf(d, "10:00:00"));
}

// The totals may count such text as 0 while it is being typed, but a request must not, or a wrong
// amount would be saved in silence. Even "1e3", which many number parsers read as 1000, is
// refused.
TEST(PurchaseForm, UnreadableInputIsRefusedNotSentAsZero) {
    struct Case {
        const char* name;
        void (*edit)(PurchaseDraft&);
        // Only the beginning is compared, which is enough to show that the message names the right
        // field and, for a cost, the right line.
        const char* startsWith;
    } cases[] = {
        {"cost", [](PurchaseDraft& d) { d.lines[0].costText = QStringLiteral("12,5"); },
         "Costo de Camisa 31: "},
        {"empty cost", [](PurchaseDraft& d) { d.lines[0].costText.clear(); }, "Costo de Camisa 31: "},
        {"discount", [](PurchaseDraft& d) { d.discount = QStringLiteral("-3"); }, "Descuento: "},
        {"shipping", [](PurchaseDraft& d) { d.shipping = QStringLiteral("Q 5"); }, "Envío: "},
        {"paid now", [](PurchaseDraft& d) { d.paidNow = QStringLiteral("1e3"); }, "Pago ahora: "},
        {"pay term", [](PurchaseDraft& d) { d.payTermNumber = QStringLiteral("1.5"); }, "Plazo de pago"},
        {"no readable date", [](PurchaseDraft& d) { d.date.clear(); }, "Escribe la fecha"},
        {"no supplier", [](PurchaseDraft& d) { d.supplierId.reset(); }, "Elige"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new draft for each case, so that one edit does not carry over and cause the refusal
        // expected of the next.
        PurchaseDraft d = readyDraft();
        c.edit(d);
        const auto read = readPurchaseDraft(d, QStringLiteral("10:00:00"));
        ASSERT_TRUE(std::holds_alternative<QString>(read));
        EXPECT_TRUE(std::get<QString>(read).startsWith(QString::fromUtf8(c.startsWith)))
            << std::get<QString>(read).toStdString();
    }
}

TEST(PurchaseForm, ReadyNeedsBranchSupplierAndALine) {
    PurchaseDraft d = readyDraft();
    EXPECT_TRUE(purchaseReady(d));
    d.locationId.reset();
    EXPECT_FALSE(purchaseReady(d));
    // Rebuilt to bring the branch back, so the missing lines are the only reason for the next
    // answer.
    d = readyDraft();
    d.lines.clear();
    EXPECT_FALSE(purchaseReady(d));
}

TEST(PurchaseRows, RowTextsChipsAndDetail) {
    struct Case {
        const char* json;
        const char* title;
        const char* subtitle;
        // One list holds the status, the payment state, the amount and, unless the purchase is
        // paid, the "Pagar" button, in that order. A missing payment status counts as unpaid, and
        // a total that is not a number shows as 0.00.
        QStringList actions;
    } cases[] = {
        {R"({"id":7,"ref_no":"OC2024/0007","transaction_date":"2024-05-02 10:00:00","status":"received",
             "payment_status":"paid","final_total":"1250.5","contact":{"supplier_business_name":"Distribuidora Sur","name":"Ana"}})",
         "OC2024/0007",
         "Distribuidora Sur · 2024-05-02",
         {"Recibida", "Pagada", "Q 1,250.50"}},
        {R"({"id":8,"transaction_date":"2024-05-03T08:00:00","status":"ordered","payment_status":"partial",
             "final_total":10,"contact":{"name":"Ana López"}})",
         "Compra #8",
         "Ana López · 2024-05-03",
         {"Solicitada", "Por pagar", "Q 10.00", "Pagar"}},
        // An unknown status has no chip; no supplier reads "Proveedor".
        {R"({"id":9,"ref_no":" ","transaction_date":"2024-05-04","status":"draft","final_total":"x"})",
         "Compra #9",
         "Proveedor · 2024-05-04",
         {"Por pagar", "Q 0.00", "Pagar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The title uses the reference number, or "Compra #" and the id when that is missing or
        // blank. The business name comes before the contact's own name, and the date loses its
        // time whether a space or a T separates them.
        PurchaseRowsModel rows;
        rows.setPurchases({Purchase(J(c.json))}, QStringLiteral("Q"));
        const QModelIndex i = rows.index(0);
        EXPECT_EQ(i.data(ui::ActionListRole::Title).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(i.data(ui::ActionListRole::Subtitle).toString(), QString::fromUtf8(c.subtitle));
        QStringList shown;
        for (const ui::RowAction& a : i.data(ui::ActionListRole::Actions).value<ui::RowActions>())
            shown << a.text;
        EXPECT_EQ(shown, c.actions);
    }

    const Purchase p(J(R"({"id":8,"transaction_date":"2024-05-03 08:00:00","status":"pending",
        "payment_status":"due","final_total":"80","contact":{"name":"Ana"},
        "purchase_lines":[{"product_id":6,"variation_id":32,"quantity":2,"purchase_price":"40.0000"}]})"));
    // The detail view reuses the same title and date rules, but gives the states as badges with a
    // tone and puts the total in the summary.
    const TransactionDetail d = purchaseDetail(p, QStringLiteral("Q"));
    EXPECT_EQ(d.title, QStringLiteral("Compra #8"));
    EXPECT_EQ(d.subtitle, QStringLiteral("Ana · 2024-05-03"));
    // ASSERT and not EXPECT before each indexed access, since reading past the end of a shorter
    // list would be undefined.
    ASSERT_EQ(d.badges.size(), 2u);
    EXPECT_EQ(d.badges[0].label, QStringLiteral("Pendiente"));
    EXPECT_EQ(d.badges[0].tone, Tone::Muted);
    EXPECT_EQ(d.badges[1].label, QStringLiteral("Por pagar"));
    EXPECT_EQ(d.badges[1].tone, Tone::Warning);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].unitPrice().cents(), 4000);
    ASSERT_EQ(d.summary.size(), 1u);
    EXPECT_EQ(d.summary[0].value, QStringLiteral("Q 80.00"));
    EXPECT_TRUE(d.summary[0].strong);
    EXPECT_FALSE(d.invoice);
}
