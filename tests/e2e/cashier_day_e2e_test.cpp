// A cashier's whole day at the counter, through the real screens against erp-sim and a real CUPS
// queue: the register opened with a float; tickets built by scanning (a product's code and a
// size's barcode), by tile and by search; cash with change, a split, the card terminal; a ticket
// suspended here and charged at a second till; three sales while the server is gone, replayed
// when it is back; a ticket cancelled before charging; the register closed with the counted cash
// while the server is gone, the close reaching it when it returns. At the end the server's own
// records hold every sale once, linked to the register that charged it, the register closed with
// the counted cash, this till's tally equal to what the server holds for its register, and every
// receipt on paper byte for byte.

#include "checkout_records.h"
#include "components/ui/button.h"
#include "cups_harness.h"
#include "features/pos/checkout.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/register_tally.h"
#include "features/pos/sale_model.h"
#include "lib/clock.h"
#include "lib/connectivity.h"
#include "lib/money.h"
#include "lib/pos_store.h"
#include "lib/print.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/pos_fixture.h"
#include "support/recording_printer.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <map>
#include <set>

using namespace vdr;
using namespace vdr::test;

namespace {

namespace json = boost::json;

const QString kCash = QStringLiteral("Efectivo");
const QString kCard = QStringLiteral("Tarjeta");

// The demo branch's well-known products.
struct Item {
    const char* code; // what the scanner reads: the product's SKU or a size's barcode (sub_sku)
    QString name;     // the product's name, as its tile shows it
    qint64 cents;
    QString size = {}; // the size sold, which the ticket and the receipt name after the product
    QString onPaper() const { return size.isEmpty() ? name : name + QStringLiteral(" (%1)").arg(size); }
};
const Item kWaterItem{"VD00001", QStringLiteral("Agua pura Salvavidas 600 ml"), 500};
const Item kColaItem{"VD00002", QStringLiteral("Coca-Cola 600 ml"), 800};
const Item kShirtXL{"VD00006-4", QStringLiteral("Camiseta Vandoria"), 8000, QStringLiteral("XL")};
const Item kDetergent{"VD00008", QStringLiteral("Detergente en polvo Ariel 1 kg"), 3250};
const Item kTopUp{"VD00005", QStringLiteral("Recarga Tigo Q10"), 1000};

using Payments = std::vector<std::pair<std::string, qint64>>; // method, cents (returned change apart)

// One sale as the server must hold it, and its receipt.
struct Sale {
    std::vector<Item> items;
    Payments payments;
    qint64 change = 0;
    int till = 0; // the device whose register it belongs to
    qint64 total() const {
        qint64 t = 0;
        for (const Item& i : items)
            t += i.cents;
        return t;
    }
};

QString label(const std::string& method) {
    return method == "card" ? kCard : kCash;
}

class CashierDayE2E : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cups().ok()) << cups().error().toStdString();
        ASSERT_EQ(cups().addQueue(kQueue), QString());
        // Receipts carry the time of the charge: a fixed one makes them comparable byte for byte.
        const QDateTime at(QDate::currentDate(), QTime(9, 15, 0));
        clock::setForTesting([ms = at.toMSecsSinceEpoch()] { return ms; });
        TestClient::printOnSystemSpooler(true);
        ProgramTest::SetUp();
    }
    void TearDown() override {
        ProgramTest::TearDown();
        TestClient::printOnSystemSpooler(false);
    }
    static CupsHarness& cups() { return CupsHarness::instance(); }
    static inline const QString kQueue = QStringLiteral("Caja-dia");

    // --- the till --------------------------------------------------------------------------------
    // Signs `user` in on the current device, sets its receipt printer and opens a register at
    // "Central Zona 1" with `float`; waits for the catalog, the branch's methods and terminals.
    // (The server keeps one open register per user: opening a second closes the first.)
    void openTill(const QString& floatText, const char* user = "cajero", const char* password = "cajero123") {
        ASSERT_TRUE(signIn(user, password));
        ASSERT_NO_FATAL_FAILURE(usePrinter());
        ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1"), floatText));
        ASSERT_NO_FATAL_FAILURE(takeSaleScreen());
        ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
        m_registers[device()] = *usePos().openRegister()->id;
    }
    void usePrinter() {
        QCoro::waitFor(secureStore().set(STORE_KEYS.autoPrint, json::value(true)));
        QCoro::waitFor(secureStore().set(STORE_KEYS.printerName, json::value(kQueue.toStdString())));
    }
    void takeSaleScreen() {
        m_sale = waitForWidget<PosSale>();
        ASSERT_TRUE(m_sale);
        VDR_WAIT_TRUE_T(m_sale->model().catalog().size() > 1000 && !m_sale->checkout().terminals().empty() &&
                            m_sale->checkout().methods().size() > 2,
                        kWaitMs);
    }
    // Back at the first till after a turn at the other: the program starts again there, the
    // session and the open register as they were.
    void backToFirstTill() {
        useDevice(0);
        ASSERT_TRUE(openModule(QStringLiteral("/pos")));
        ASSERT_NO_FATAL_FAILURE(takeSaleScreen());
        ASSERT_TRUE(usePos().openRegister());
        EXPECT_EQ(usePos().openRegister()->id, m_registers[0]);
    }

    // --- building a ticket -----------------------------------------------------------------------
    void waitForLines(size_t n) { VDR_WAIT_EQ_T(m_sale->model().ticket().lines().size(), n, kWaitMs); }
    // Each addition lands before the next, so the lines (and the receipt) keep this order.
    void scanItem(const Item& item) {
        const size_t before = m_sale->model().ticket().lines().size();
        ASSERT_TRUE(scan(QString::fromLatin1(item.code)));
        ASSERT_NO_FATAL_FAILURE(waitForLines(before + 1));
        EXPECT_EQ(m_sale->model().ticket().lines().back().price.cents(), item.cents) << item.code;
    }
    void tapItem(const Item& item) {
        const size_t before = m_sale->model().ticket().lines().size();
        ASSERT_TRUE(tapTile(item.name));
        ASSERT_NO_FATAL_FAILURE(waitForLines(before + 1));
    }
    void searchAndTap(const Item& item, const QString& typed) {
        ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto o escanear código…"), typed));
        ASSERT_NO_FATAL_FAILURE(tapItem(item));
    }

    // --- the payment dialog ----------------------------------------------------------------------
    void openPayment() {
        ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
        VDR_WAIT_TRUE_T(m_sale->paymentDialog()->isOpen(), kWaitMs);
    }
    void method(int row, const QString& text) {
        auto* box = waitForWidget<QComboBox>(QStringLiteral("paymentMethod%1").arg(row));
        ASSERT_TRUE(box);
        ASSERT_GE(box->findText(text), 0);
        box->setFocus(Qt::MouseFocusReason);
        box->setCurrentIndex(box->findText(text));
    }
    // Typed as the cashier does: the field selects what it holds.
    void amount(int row, const QString& text) {
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("paymentAmount%1").arg(row));
        ASSERT_TRUE(field);
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->text(), text);
    }
    void clickNamed(const QString& objectName) {
        auto* b = waitForWidget<QAbstractButton>(objectName);
        ASSERT_TRUE(b);
        VDR_WAIT_TRUE_T(b->isEnabled(), kWaitMs);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The charge ended with `flash`: the ticket is empty and the dialog closed. The sale is noted
    // for the end of the day's checks.
    void charged(const QString& flash, Sale sale) {
        VDR_WAIT_EQ_T(m_sale->model().flash(), flash, kWaitMs);
        EXPECT_EQ(m_sale->model().error(), QString());
        EXPECT_TRUE(m_sale->model().ticket().empty());
        EXPECT_FALSE(m_sale->paymentDialog()->isOpen());
        sale.till = device();
        m_sales.push_back(std::move(sale));
    }

    // --- the kinds of sale -----------------------------------------------------------------------
    // Cash handed over, the change back.
    void payCash(const QString& tendered, const std::vector<Item>& items, qint64 tenderedCents,
                 const QString& flash) {
        ASSERT_NO_FATAL_FAILURE(openPayment());
        ASSERT_NO_FATAL_FAILURE(amount(0, tendered));
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        Sale sale{items, {{"cash", tenderedCents}}, 0};
        sale.change = tenderedCents - sale.total();
        ASSERT_NO_FATAL_FAILURE(charged(flash, sale));
    }
    // Part in cash, the rest on a second row switched to card.
    void paySplit(const QString& cash, const std::vector<Item>& items, qint64 cashCents,
                  const QString& flash) {
        ASSERT_NO_FATAL_FAILURE(openPayment());
        ASSERT_NO_FATAL_FAILURE(amount(0, cash));
        ASSERT_TRUE(clickButton(QStringLiteral("Dividir pago / otro método")));
        ASSERT_NO_FATAL_FAILURE(method(1, kCard));
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        Sale sale{items, {{"cash", cashCents}}, 0};
        sale.payments.emplace_back("card", sale.total() - cashCents);
        ASSERT_NO_FATAL_FAILURE(charged(flash, sale));
    }
    // The whole ticket on the branch's card terminal, approved.
    void payOnTerminal(const std::vector<Item>& items) {
        ASSERT_NO_FATAL_FAILURE(openPayment());
        ASSERT_NO_FATAL_FAILURE(method(0, kCard));
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("paymentTerminal0")));
        Sale sale{items, {}, 0};
        sale.payments.emplace_back("card", sale.total());
        ASSERT_NO_FATAL_FAILURE(charged(kCharged, sale));
    }

    // --- the day's steps -------------------------------------------------------------------------
    // A product's code and a size's barcode, each followed by Enter; Q 100 in cash.
    void sellByScan() {
        ASSERT_NO_FATAL_FAILURE(scanItem(kWaterItem));
        ASSERT_NO_FATAL_FAILURE(scanItem(kShirtXL));
        ASSERT_NO_FATAL_FAILURE(payCash(QStringLiteral("100.00"), {kWaterItem, kShirtXL}, 10000, kCharged));
        // Written out once as the printer must get it (48 columns, font A).
        const QString date = clock::now().toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
        const std::string paper = "               Comercial La Ceiba\n"
                                  "                 Central Zona 1\n" +
                                  std::string(size_t((48 - date.size()) / 2), ' ') + date.toStdString() +
                                  "\n"
                                  "           Cliente: Consumidor Final\n"
                                  "================================================\n"
                                  "Agua pura Salvavidas 600 ml\n"
                                  "  1 x Q 5.00                              Q 5.00\n"
                                  "Camiseta Vandoria (XL)\n"
                                  "  1 x Q 80.00                            Q 80.00\n"
                                  "------------------------------------------------\n"
                                  "TOTAL                                    Q 85.00\n"
                                  "------------------------------------------------\n"
                                  "Efectivo                                Q 100.00\n"
                                  "Vuelto                                   Q 15.00\n"
                                  "================================================\n"
                                  "             Gracias por su compra";
        EXPECT_EQ(cups().waitForCapture(kQueue, framed(paper).size()), framed(paper));
    }
    // A tile of the first screen, then one found by typing part of its name; split cash and card.
    void sellByTileAndSearch() {
        ASSERT_NO_FATAL_FAILURE(tapItem(kColaItem));
        ASSERT_NO_FATAL_FAILURE(searchAndTap(kDetergent, QStringLiteral("detergente en polvo")));
        ASSERT_NO_FATAL_FAILURE(paySplit(QStringLiteral("20.00"), {kColaItem, kDetergent}, 2000, kCharged));
    }
    void sellOnTerminal() {
        ASSERT_NO_FATAL_FAILURE(scanItem(kWaterItem));
        ASSERT_NO_FATAL_FAILURE(scanItem(kColaItem));
        ASSERT_NO_FATAL_FAILURE(payOnTerminal({kWaterItem, kColaItem}));
        EXPECT_EQ(sim().requestLog(50, "recurrente/charge").size(), 1u);
    }
    // Suspended here: `held` is the held sale's id.
    void suspendTicket(qint64& held) {
        const qint64 before = sim().lastTransactionId();
        ASSERT_NO_FATAL_FAILURE(scanItem(kDetergent));
        ASSERT_TRUE(clickButton(QStringLiteral("Suspender")));
        VDR_WAIT_EQ_T(m_sale->model().flash(),
                      QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."), kWaitMs);
        const json::array sales = sim().salesAfter(before);
        ASSERT_EQ(sales.size(), 1u);
        EXPECT_EQ(sales[0].at("is_suspend").to_number<int>(), 1);
        held = sales[0].at("id").to_number<qint64>();
    }
    // At the second till another user opens a register of their own, takes the held sale over
    // from "Suspendidas" and charges it in cash; that till's tally holds that one sale.
    void chargeHeldAtSecondTill(qint64 held) {
        useDevice(1);
        ASSERT_NO_FATAL_FAILURE(openTill(QStringLiteral("200"), "admin", "admin123"));
        HeldSalesButton* button = m_sale->header()->heldSales();
        ASSERT_TRUE(clickButton(button->accessibleName()));
        VDR_WAIT_TRUE_T(button->dialog()->isOpen(), kWaitMs);
        ASSERT_TRUE(pressRowAction(button->dialog()->list(), QStringLiteral("#%1").arg(held),
                                   QStringLiteral("Cobrar")));
        ASSERT_NO_FATAL_FAILURE(waitForLines(1));
        EXPECT_EQ(m_sale->model().chargingId(), held);
        ASSERT_NO_FATAL_FAILURE(payCash(QStringLiteral("50.00"), {kDetergent}, 5000, kCharged));
        ASSERT_NO_FATAL_FAILURE(expectTallyMatchesServer());
    }
    // Three sales with the server gone: each waits in the outbox and prints at once.
    void sellOffline() {
        sim().down();
        ASSERT_NO_FATAL_FAILURE(scanItem(kWaterItem));
        ASSERT_NO_FATAL_FAILURE(scanItem(kColaItem));
        ASSERT_NO_FATAL_FAILURE(payCash(QStringLiteral("20.00"), {kWaterItem, kColaItem}, 2000, kQueued));
        ASSERT_NO_FATAL_FAILURE(scanItem(kColaItem));
        ASSERT_NO_FATAL_FAILURE(payCash(QStringLiteral("8.00"), {kColaItem}, 800, kQueued));
        ASSERT_NO_FATAL_FAILURE(scanItem(kShirtXL));
        ASSERT_NO_FATAL_FAILURE(paySplit(QStringLiteral("30.00"), {kShirtXL}, 3000, kQueued));
        VDR_WAIT_EQ_T(useSync().pending(), 3, kWaitMs);
        EXPECT_TRUE(isServerOffline());
    }
    // The server is back; the cashier presses the sync badge and the outbox empties.
    void serverBack() {
        sim().up();
        auto* badge = waitForWidget<QAbstractButton>(QStringLiteral("syncBadge"));
        ASSERT_TRUE(badge);
        VDR_WAIT_TRUE_T(badge->isEnabled(), kWaitMs);
        QTest::mouseClick(badge, Qt::LeftButton);
        VDR_WAIT_EQ_T(useSync().pending(), 0, kWaitMs);
        VDR_WAIT_TRUE_T(!isServerOffline(), kWaitMs);
        settleProgram();
    }
    void cancelTicket() {
        const qint64 before = sim().lastTransactionId();
        ASSERT_NO_FATAL_FAILURE(scanItem(kTopUp));
        ASSERT_TRUE(clickButton(QStringLiteral("Cancelar venta")));
        VDR_WAIT_TRUE_T(m_sale->model().ticket().empty(), kWaitMs);
        EXPECT_EQ(sim().lastTransactionId(), before);
    }
    // "Cerrar caja" with the server gone: the dialog expects the float plus the cash this till
    // took; the counted cash waits on the device and the gate says so.
    void closeWhileServerGone(const QString& expected, const QString& counted) {
        sim().down();
        ASSERT_TRUE(clickButton(QStringLiteral("Cerrar caja")));
        auto* expectedLabel = waitForWidget<QLabel>(QStringLiteral("closeExpected"));
        ASSERT_TRUE(expectedLabel);
        EXPECT_EQ(expectedLabel->text(), expected);
        ASSERT_TRUE(typeInto(QStringLiteral("Efectivo contado"), counted));
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("closeConfirm")));
        auto* waiting = waitForWidget<QLabel>(QStringLiteral("gateCloseWaiting"));
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->text(), QStringLiteral("Cierre guardado · se enviará al reconectar."));
        EXPECT_FALSE(usePos().openRegister().has_value());
        VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
        EXPECT_EQ(str(registerRecord(m_registers[0]).at("status")), "open");
    }

    // --- the server's records --------------------------------------------------------------------
    static json::value registerRecord(qint64 id) {
        return sim().admin("GET", "registers?id=" + std::to_string(id)).at("registers").at(0);
    }
    static json::value saleRecord(qint64 id) {
        static const ErpSimProcess::Session admin = sim().login();
        const json::value record = sim().get("connector/api/sell/" + std::to_string(id), admin).json();
        return record.as_object().contains("data") ? record.at("data") : record;
    }
    struct Recorded {
        Payments payments;
        qint64 change = 0;
        bool operator==(const Recorded&) const = default;
    };
    static Recorded paymentsOnServer(qint64 saleId) {
        Recorded r;
        for (const json::value& p : sim().paymentsOf(saleId)) {
            if (p.at("is_return").to_number<int>())
                r.change += cents(p.at("amount"));
            else
                r.payments.emplace_back(str(p.at("method")), cents(p.at("amount")));
        }
        return r;
    }
    // This till's tally, sale by sale (by idempotency key), against the sales the server links to
    // its register.
    void expectTallyMatchesServer() {
        ASSERT_TRUE(usePos().openRegister());
        const qint64 registerId = m_registers[device()];
        std::map<std::string, Recorded> tally;
        for (const TallySale& s : registerTally().sales(*usePos().openRegister())) {
            Recorded r{{}, s.change.cents()};
            for (const TallyPayment& p : s.payments)
                r.payments.emplace_back(p.method.toStdString(), p.amount.cents());
            tally[s.key] = r;
        }
        std::map<std::string, Recorded> server;
        for (const json::value& s : sim().salesAfter(m_before)) {
            const qint64 id = s.at("id").to_number<qint64>();
            const json::value sold = saleRecord(id);
            if (!sold.at("cash_register_id").is_null() &&
                sold.at("cash_register_id").to_number<qint64>() == registerId)
                server[str(s.at("idempotency_key"))] = paymentsOnServer(id);
        }
        EXPECT_EQ(tally, server);
        EXPECT_EQ(registerRecord(registerId).at("linked_sales").to_number<int64_t>(), int64_t(server.size()));
    }
    // Every sale of the day once, in creation order, with its payments and its register.
    void expectSalesOnServer(const std::vector<Sale>& expected) {
        const json::array sales = sim().salesAfter(m_before);
        ASSERT_EQ(sales.size(), expected.size());
        std::set<std::string> keys;
        for (size_t i = 0; i < sales.size(); ++i) {
            SCOPED_TRACE("sale " + std::to_string(i));
            const qint64 id = sales[i].at("id").to_number<qint64>();
            const std::string key = str(sales[i].at("idempotency_key"));
            EXPECT_TRUE(keys.insert(key).second);
            EXPECT_EQ(sim().countSalesWithKey(key), 1);
            EXPECT_EQ(str(sales[i].at("status")), "final");
            EXPECT_EQ(sales[i].at("is_suspend").to_number<int>(), 0);
            EXPECT_EQ(cents(sales[i].at("final_total")), expected[i].total());
            EXPECT_EQ(paymentsOnServer(id), (Recorded{expected[i].payments, expected[i].change}));
            const json::value sold = saleRecord(id);
            ASSERT_FALSE(sold.at("cash_register_id").is_null());
            EXPECT_EQ(sold.at("cash_register_id").to_number<qint64>(), m_registers.at(expected[i].till));
        }
    }
    // Every receipt of the day, as the queue must have received them. Print jobs are not
    // serialised, so they are compared in order of their text.
    void expectReceiptsOnPaper() {
        QByteArray all;
        for (const Sale& s : m_sales) {
            ReceiptData r;
            r.businessName = QStringLiteral("Comercial La Ceiba");
            r.locationName = QStringLiteral("Central Zona 1");
            r.dateStr = clock::now().toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
            r.customerName = QStringLiteral("Consumidor Final");
            r.currency = QStringLiteral("Q");
            for (const Item& i : s.items)
                r.items.push_back({i.onPaper(), 1, double(i.cents) / 100});
            r.total = double(s.total()) / 100;
            for (const auto& [method, amount] : s.payments)
                r.payments.push_back({label(method), double(amount) / 100});
            r.change = double(s.change) / 100;
            all += framed(transliterate(receiptText(r, 48)));
        }
        EXPECT_EQ(jobs(cups().waitForCapture(kQueue, all.size())), jobs(all));
    }
    static std::vector<std::string> jobs(const QByteArray& bytes) {
        const QByteArray end("\n\n\n\n\x1D\x56\x00", 7);
        std::vector<std::string> out;
        qsizetype from = 0;
        for (qsizetype at = bytes.indexOf(end); at >= 0; at = bytes.indexOf(end, from)) {
            out.push_back(bytes.mid(from, at + end.size() - from).toStdString());
            from = at + end.size();
        }
        if (from < bytes.size())
            out.push_back(bytes.mid(from).toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }

    qint64 m_before = 0;
    std::map<int, qint64> m_registers; // device → its register on the server
    PosSale* m_sale = nullptr;
    std::vector<Sale> m_sales; // in charge order
};

} // namespace

TEST_F(CashierDayE2E, ADayAtTheCounterEndsWithEverySaleOnceTheCountOnTheServerAndEveryReceiptOnPaper) {
    m_before = sim().lastTransactionId();
    ASSERT_NO_FATAL_FAILURE(openTill(QStringLiteral("500")));

    ASSERT_NO_FATAL_FAILURE(sellByScan());
    ASSERT_NO_FATAL_FAILURE(sellByTileAndSearch());
    ASSERT_NO_FATAL_FAILURE(sellOnTerminal());

    qint64 held = 0;
    ASSERT_NO_FATAL_FAILURE(suspendTicket(held));
    ASSERT_NO_FATAL_FAILURE(chargeHeldAtSecondTill(held));
    ASSERT_NO_FATAL_FAILURE(backToFirstTill());

    ASSERT_NO_FATAL_FAILURE(sellOffline());
    EXPECT_EQ(sim().salesAfter(m_before).size(), 4u); // three here and the held one
    ASSERT_NO_FATAL_FAILURE(serverBack());
    ASSERT_NO_FATAL_FAILURE(cancelTicket());

    // Before the close: what this till counted is what the server holds for its register.
    ASSERT_NO_FATAL_FAILURE(expectTallyMatchesServer());
    // Float 500 + cash 85 + 20 (online) + 13 + 8 + 30 (offline); the card parts are not in the drawer.
    ASSERT_NO_FATAL_FAILURE(closeWhileServerGone(QStringLiteral("Q 656.00"), QStringLiteral("655.50")));
    const std::string closePath = "cash-register/" + std::to_string(m_registers[0]) + "/close";
    ASSERT_NO_FATAL_FAILURE(serverBack());

    // The close reached the server once, with the counted cash.
    const json::array closes = sim().requestLog(50, closePath);
    ASSERT_GE(closes.size(), 1u);
    size_t answered = 0;
    for (const json::value& c : closes) {
        EXPECT_EQ(cents(json::parse(str(c.at("body"))).at("closing_amount")), 65550);
        answered += !c.at("status").is_null();
    }
    EXPECT_EQ(answered, 1u);
    const json::value closed = registerRecord(m_registers[0]);
    EXPECT_EQ(str(closed.at("status")), "close");
    EXPECT_EQ(cents(closed.at("closing_amount")), 65550);

    // Charged in the order they were created: the held one when it was suspended, the offline
    // ones when they were replayed.
    ASSERT_EQ(m_sales.size(), 7u);
    ASSERT_NO_FATAL_FAILURE(expectSalesOnServer(m_sales));
    EXPECT_EQ(sim().salesAfter(m_before)[3].at("id").to_number<qint64>(), held);
    EXPECT_EQ(sim().requestLog(200, "recurrente/charge").size(), 1u);
    ASSERT_NO_FATAL_FAILURE(expectReceiptsOnPaper());
}
