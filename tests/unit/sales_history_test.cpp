/*
 * Checks the logic behind the sales history, the transaction detail and the payment form as plain
 * functions over JSON records. Each test parses short JSON texts, passes the records in and
 * compares ids, Spanish texts and amounts in cents. The functions feed one another: a search picks
 * the visible sales and may ask for one more by id, a sale becomes a detail, and the detail's
 * lines are resolved against a product lookup before they are printed. The payment tests follow
 * the balance owed, the typed amount, the request body and the reading of the answer.
 */
#include "features/sales/payment_entry.h"
#include "features/sales/sales_history.h"
#include "features/sales/transaction_detail.h"
#include "lib/errors.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;
namespace json = boost::json;

namespace {

// json::parse throws on malformed text, so a typing mistake in a fixture stops the test instead of
// yielding an empty record.
Sell sale(const char* text) {
    return Sell(json::parse(text));
}

// The order 112, 7, 9 is neither ascending nor descending, so a function that sorted its result
// would be noticed. The last sale has no invoice number and no contact, which makes the search
// cope with both missing.
std::vector<Sell> loaded() {
    return {sale(R"({"id":112,"invoice_no":"F-0042","final_total":"10","contact":{"name":"Ana López"}})"),
            sale(R"({"id":7,"invoice_no":"F-0007","final_total":5,"contact":{"name":"Bruno"}})"),
            sale(R"({"id":9,"final_total":5})")};
}

// A sale without an id is listed as 0, which keeps the optional from being read while empty and
// still shows the record in a failed comparison.
std::vector<qint64> ids(const std::vector<Sell>& sales) {
    std::vector<qint64> out;
    for (const Sell& s : sales)
        out.push_back(s.id().value_or(0));
    return out;
}

} // namespace

// Both ends count: from 7 to 14 March is a difference of seven days but covers eight dates.
TEST(SalesHistory, PeriodIsEightCalendarDaysNewestFirst) {
    const SellQuery q = recentSalesQuery(QDate(2024, 3, 14));
    EXPECT_EQ(q.start_date, QStringLiteral("2024-03-07"));
    EXPECT_EQ(q.end_date, QStringLiteral("2024-03-14"));
    EXPECT_EQ(q.per_page, 50);
    EXPECT_EQ(q.order_by_date, QStringLiteral("desc"));
    EXPECT_EQ(recentSalesKey(), (QueryKey{"sells", "recent"}));
    // The key takes the text as given, leading space included, so " 12" and "12" are different
    // keys unless the caller trims first.
    EXPECT_EQ(sellByIdKey(QStringLiteral(" 12")), (QueryKey{"sell-by-id", " 12"}));
}

// Blank text, even two spaces, means no filter. "12" finds 112 because part of an id is enough,
// "f-00" finds both invoices regardless of case, and "bruno " matches once its trailing space is
// ignored.
TEST(SalesHistory, SearchKeepsServerOrderAndMatchesIdInvoiceOrCustomer) {
    const struct {
        const char* typed;
        std::vector<qint64> shown;
    } cases[] = {
        {"", {112, 7, 9}}, {"  ", {112, 7, 9}}, {"12", {112}}, {"f-00", {112, 7}},
        {"ANA LÓ", {112}}, {"bruno ", {7}},     {"9", {9}},    {"zzz", {}},
    };
    // The typed texts are UTF-8 bytes; "Ó" takes two of them, so decoding them as Latin-1 would
    // break the "ANA LÓ" row.
    for (const auto& c : cases)
        EXPECT_EQ(ids(visibleSales(loaded(), QString::fromUtf8(c.typed), std::nullopt)), c.shown) << c.typed;
}

// A fetch needs digits alone, after trimming, and no loaded sale with exactly that id; 7 is
// loaded, so nothing is fetched. The twenty-digit number exceeds the qint64 maximum of
// 9223372036854775807 and must give no id rather than a wrapped one.
TEST(SalesHistory, FetchesByIdOnlyForDigitsNotLoaded) {
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral(" 1234 ")), 1234);
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("12")), 12); // 112 is not exactly 12
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("7")), std::nullopt);
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("F-1")), std::nullopt);
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("")), std::nullopt);
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("12a")), std::nullopt);
    EXPECT_EQ(idToFetch(loaded(), QStringLiteral("99999999999999999999")), std::nullopt);
}

// The third argument is the sale fetched by id. Loaded matches win over it: "12" already shows
// 112, so the fetched sale 12 stays out. A quotation, or a record without an id, is not shown even
// when the list would otherwise be empty.
TEST(SalesHistory, FetchedSaleShowsAloneOnlyWhenNothingMatchesAndItIsARealSale) {
    const Sell old = sale(R"({"id":1234,"final_total":3})");
    EXPECT_EQ(ids(visibleSales(loaded(), QStringLiteral("1234"), old)), (std::vector<qint64>{1234}));
    const Sell quote = sale(R"({"id":1234,"final_total":3,"is_quotation":"1"})");
    EXPECT_TRUE(visibleSales(loaded(), QStringLiteral("1234"), quote).empty());
    const Sell twelve = sale(R"({"id":12,"final_total":3})");
    EXPECT_EQ(ids(visibleSales(loaded(), QStringLiteral("12"), twelve)), (std::vector<qint64>{112}));
    EXPECT_TRUE(visibleSales(loaded(), QStringLiteral("55"), sale(R"({"final_total":3})")).empty());
}

// The title prefers the invoice number and falls back on the id. Dates with "T" or a space are
// both cut to minutes, a missing contact reads "Cliente", and a missing payment status reads
// "Pendiente".
TEST(SalesHistory, RowTexts) {
    const Sell due = sale(R"({"id":31,"transaction_date":"2024-03-14T09:05:33","final_total":"12.5",
                              "payment_status":"due","contact":{"name":"Ana"}})");
    EXPECT_EQ(saleTitle(due), QStringLiteral("Venta #31"));
    EXPECT_EQ(saleSubtitle(due), QStringLiteral("Ana · 2024-03-14 09:05"));
    EXPECT_EQ(paymentPill(due).text, QStringLiteral("due"));
    EXPECT_EQ(paymentPill(due).tone, Tone::Warning);
    const Sell paid = sale(R"({"id":3,"invoice_no":"F1","transaction_date":"2024-03-14 09:05:33",
                               "final_total":1,"payment_status":"paid"})");
    EXPECT_EQ(saleTitle(paid), QStringLiteral("F1"));
    EXPECT_EQ(saleSubtitle(paid), QStringLiteral("Cliente · 2024-03-14 09:05"));
    EXPECT_EQ(paymentPill(paid).text, QStringLiteral("Pagada"));
    EXPECT_EQ(paymentPill(paid).tone, Tone::Success);
    EXPECT_EQ(paymentPill(sale(R"({"id":3,"final_total":1})")).text, QStringLiteral("Pendiente"));
}

// Missing status fields do not block a payment, so a bare id is payable. A paid, draft or
// suspended sale is not, nor is one whose id is absent or negative.
TEST(SalesHistory, OnlyFinishedUnpaidSalesTakeAPayment) {
    const struct {
        const char* sale;
        bool payable;
    } cases[] = {
        {R"({"id":1,"payment_status":"due","status":"final"})", true},
        {R"({"id":1,"payment_status":"partial"})", true},
        {R"({"id":1})", true},
        {R"({"id":1,"payment_status":"paid"})", false},
        {R"({"id":1,"payment_status":"due","status":"draft"})", false},
        {R"({"id":1,"payment_status":"due","is_suspend":"1"})", false},
        {R"({"id":-4,"payment_status":"due"})", false}, // still in the outbox
        {R"({"payment_status":"due"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canTakePayment(sale(c.sale)), c.payable) << c.sale;
}

// --- transaction detail ------------------------------------------------------------------------

TEST(TransactionDetail, LinesPickTheirPriceAndResolveAgainstLookups) {
    const std::vector<DetailLine> lines{
        DetailLine(json::parse(
            R"({"product_id":1,"quantity":2,"unit_price_inc_tax":"11.20","unit_price":"10.00"})")),
        DetailLine(json::parse(R"({"product_id":2,"quantity":"1.5","purchase_price":"3.33"})")),
        DetailLine(json::parse(R"({"product_id":1,"quantity":1,"unit_price":0.1})")),
        DetailLine(json::parse(R"({"product_id":9,"quantity":1,"unit_price":0.2})")),
    };
    std::map<qint64, Product> products;
    products.emplace(
        1, Product(json::parse(R"({"id":1,"name":"Agua","sku":"AG-1","unit":{"actual_name":"Unidad"}})")));
    products.emplace(2, Product(json::parse(R"({"id":2,"name":"Frijol"})")));

    // The last argument says the lookup is still loading. The screen may show a waiting text, but
    // paper cannot be updated later, so printedItems puts the product number in its place.
    const auto loading = resolveLines(lines, {}, true);
    EXPECT_EQ(loading[0].name, QStringLiteral("Cargando…"));
    EXPECT_EQ(printedItems(loading)[0].name, QStringLiteral("Producto #1"));

    const auto r = resolveLines(lines, products, false);
    EXPECT_EQ(r[0].name, QStringLiteral("Agua"));
    EXPECT_EQ(r[0].detail, QStringLiteral("SKU AG-1 · Unidad"));
    EXPECT_EQ(r[0].total.cents(), 2240);
    // With neither SKU nor unit the detail is empty, without a stray separator.
    EXPECT_EQ(r[1].detail, QString());
    EXPECT_EQ(r[1].total.cents(), 500); // 1.5 × 3.33 = 4.995 → 5.00
    EXPECT_EQ(r[3].name, QStringLiteral("Producto #9"));
    EXPECT_EQ(linesTotal(r).cents(), 2240 + 500 + 10 + 20); // exact cents: 0.1 + 0.2 is 0.30
    // Four lines name three products, 1, 2 and 9; the repeated 1 is asked for once.
    EXPECT_EQ(lineProductIds(lines).size(), 3u);

    const auto items = printedItems(r);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, QStringLiteral("Agua"));
    EXPECT_DOUBLE_EQ(items[0].price, 11.2);
    EXPECT_DOUBLE_EQ(items[1].qty, 1.5);
}

// The amount passed in is used just when no row is marked strong. In the second call the strong "Q
// 9.00" row stays and the 100 cents are ignored, so a total never appears twice.
TEST(TransactionDetail, SummaryAddsTotalOnlyWithoutAStrongRow) {
    const auto none = summaryRows({}, Money(), QStringLiteral("Q"));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].label, QStringLiteral("Total"));
    EXPECT_EQ(none[0].value, QStringLiteral("Q 0.00"));
    EXPECT_TRUE(none[0].strong);
    const auto given = summaryRows({{QStringLiteral("Total"), QStringLiteral("Q 9.00"), true}},
                                   Money::fromCents(100), QStringLiteral("Q"));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].value, QStringLiteral("Q 9.00"));
}

// The digits are gathered across separators with their leading zeros kept, so "F-00-42" gives
// 0042. A title without digits gives a dash.
TEST(TransactionDetail, NumberBesideThePrintActions) {
    EXPECT_EQ(titleNumber(QStringLiteral("Venta #31")), QStringLiteral("#31"));
    EXPECT_EQ(titleNumber(QStringLiteral("F-00-42")), QStringLiteral("#0042"));
    EXPECT_EQ(titleNumber(QStringLiteral("Compra")), QStringLiteral("—"));
}

// The same sale without a contact is called "Cliente" on screen but "Consumidor Final" on the
// invoice, so the two fallbacks must stay separate.
TEST(TransactionDetail, SaleDetailAndItsInvoice) {
    const Sell s = sale(R"({"id":31,"transaction_date":"2024-03-14T09:05:33","final_total":"150",
                            "payment_status":"due","sell_lines":[{"product_id":1,"quantity":1,"unit_price":150}]})");
    const TransactionDetail d = saleDetail(s, QStringLiteral("La Ceiba"), QStringLiteral("Q"));
    EXPECT_EQ(d.title, QStringLiteral("Venta #31"));
    EXPECT_EQ(d.subtitle, QStringLiteral("Cliente · 2024-03-14 09:05"));
    ASSERT_EQ(d.badges.size(), 1u);
    EXPECT_EQ(d.badges[0].label, QStringLiteral("Por pagar"));
    EXPECT_EQ(d.lines.size(), 1u);
    ASSERT_EQ(d.summary.size(), 1u);
    EXPECT_EQ(d.summary[0].value, QStringLiteral("Q 150.00"));
    // A fatal check, because the lines below dereference the invoice.
    ASSERT_TRUE(d.invoice);
    EXPECT_EQ(d.invoice->customerName, QStringLiteral("Consumidor Final"));
    EXPECT_EQ(d.invoice->locationName, QString());
    EXPECT_EQ(d.invoice->dateStr, QStringLiteral("2024-03-14 09:05"));
    EXPECT_DOUBLE_EQ(d.invoice->total, 150);
    EXPECT_TRUE(d.invoice->payments.empty());
    const auto lines = resolveLines(d.lines, {}, false);
    const PackingData packing = packingToPrint(*d.invoice, lines);
    EXPECT_EQ(packing.businessName, QStringLiteral("La Ceiba"));
    EXPECT_EQ(packing.items.size(), 1u);
}

// --- payment entry -----------------------------------------------------------------------------

TEST(PaymentEntry, BalanceIsUnknownUntilLoadedAndNeverNegative) {
    // A null pointer means the record has not loaded. That is reported as unknown, not as zero,
    // which would read as nothing owed.
    EXPECT_EQ(balanceOwed(nullptr), std::nullopt);
    EXPECT_EQ(balanceText(std::nullopt, QStringLiteral("Q")), QStringLiteral("Saldo desconocido"));
    const json::value half = json::parse(R"({"id":1,"final_total":"200.50","total_paid":50})");
    EXPECT_EQ(balanceOwed(&half)->cents(), 15050);
    EXPECT_EQ(balanceText(balanceOwed(&half), QStringLiteral("Q")), QStringLiteral("Q 150.50"));
    // This text is meant for the amount field: no currency sign and no trailing zeros, yet 10.05
    // keeps its inner zero. registrableAmount reads "150.5" back as the same 15050 cents.
    EXPECT_EQ(payAllText(*balanceOwed(&half)), QStringLiteral("150.5"));
    const json::value over = json::parse(R"({"id":1,"final_total":10,"total_paid":"12.00"})");
    // Paid 12.00 against a total of 10 would be −2.00; the balance stops at zero.
    EXPECT_EQ(balanceOwed(&over)->cents(), 0);
    EXPECT_EQ(payAllText(Money::fromCents(1005)), QStringLiteral("10.05"));
    EXPECT_EQ(payAllText(Money::fromCents(1200)), QStringLiteral("12"));
}

// An amount must be above zero and have at most two decimals: "10.005" is refused, not rounded.
// Exponents are refused too, while a thousands comma and outer spaces are accepted.
TEST(PaymentEntry, RegistrableAmounts) {
    const struct {
        const char* typed;
        std::optional<std::int64_t> cents;
    } cases[] = {
        {"", std::nullopt},    {"0", std::nullopt},   {"-5", std::nullopt},     {"0.00", std::nullopt},
        {"abc", std::nullopt}, {"1e3", std::nullopt}, {"10.005", std::nullopt}, {"150.5", 15050},
        {"1,000.25", 100025},  {" 7 ", 700},
    };
    for (const auto& c : cases) {
        const auto amount = registrableAmount(QString::fromUtf8(c.typed));
        EXPECT_EQ(amount ? std::optional<std::int64_t>(amount->cents()) : std::nullopt, c.cents) << c.typed;
    }
    const json::object body = paymentBody(Money::fromCents(15050), QStringLiteral("card"), "k-1").toJson();
    // Boost.JSON writes the double 150.5 as 1.505E2. Comparing the text also fixes the order of
    // the members.
    EXPECT_EQ(json::serialize(body), R"({"amount":1.505E2,"method":"card","idempotency_key":"k-1"})");
}

// The custom method stands second, as the server sent it; sorting by key would move "cash" there
// instead.
TEST(PaymentEntry, MethodsInServerOrderWithFallback) {
    const json::value methods =
        json::parse(R"({"cash":"Efectivo","custom_pay_1":"Vale de regalo","card":"Tarjeta"})");
    const auto options = paymentMethodOptions(&methods);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[1].key, QStringLiteral("custom_pay_1"));
    EXPECT_EQ(options[1].label, QStringLiteral("Vale de regalo"));
    // An error object is an object too, so without its own check "error" would be offered as a
    // payment method. Null, a list and an empty object lead to the same two fallback methods.
    for (const char* odd : {"null", "[]", "{}", R"({"error":{"message":"x"}})"}) {
        const json::value v = json::parse(odd);
        const auto fallback = paymentMethodOptions(&v);
        ASSERT_EQ(fallback.size(), 2u) << odd;
        EXPECT_EQ(fallback[0].label, QStringLiteral("Efectivo"));
    }
    EXPECT_EQ(paymentMethodOptions(nullptr).size(), 2u);
}

// A refusal can arrive as an error object at the top, in a list or in a list under data, or as
// success false with msg. An _offline answer counts as accepted because the payment is queued.
TEST(PaymentEntry, AnswersWithAnErrorBodyAreFailures) {
    const struct {
        const char* answer;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {R"({"data":{"id":5,"final_total":10,"total_paid":10}})", nullptr},
        {R"({"_offline":true})", nullptr},
        {R"([{"error":{"message":"Monto inválido"}}])", "Monto inválido"},
        {R"({"error":{"message":"Caja cerrada"}})", "Caja cerrada"},
        {R"({"data":[{"error":{"message":"No"}}]})", "No"},
        {R"({"success":false,"msg":"Pago duplicado"})", "Pago duplicado"},
        {R"({"success":true,"data":{"id":5}})", nullptr},
    };
    for (const auto& c : cases) {
        const json::value answer = json::parse(c.answer);
        if (!c.refusal) {
            EXPECT_NO_THROW(checkPaymentAnswer(answer)) << c.answer;
            continue;
        }
        // The exception is caught by hand because paymentFailureText needs it while it is still
        // current.
        try {
            checkPaymentAnswer(answer);
            ADD_FAILURE() << "accepted " << c.answer;
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_EQ(paymentFailureText(std::current_exception()), QString::fromUtf8(c.refusal));
        }
    }
    EXPECT_TRUE(isQueuedAnswer(json::parse(R"({"_offline":true})")));
    EXPECT_FALSE(isQueuedAnswer(json::parse(R"({"data":{}})")));
    // Only the server's own refusal text reaches the user; the offline error and the runtime
    // error's "x" both become the general sentence.
    EXPECT_EQ(paymentFailureText(std::make_exception_ptr(OfflineError())),
              QStringLiteral("No se pudo registrar el pago."));
    EXPECT_EQ(paymentFailureText(std::make_exception_ptr(std::runtime_error("x"))),
              QStringLiteral("No se pudo registrar el pago."));
}
