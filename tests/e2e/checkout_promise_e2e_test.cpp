// The checkout's promise, end to end: the whole program against erp-sim and a real CUPS queue, a
// cashier charging every kind of ticket through the screens. Whatever the server does — up, gone
// for a while, committing a sale and losing the answer — each sale reaches it exactly once with
// the payments the cashier took, linked to the open register, and the receipt printed at charge
// time is byte for byte what the printer must get.

#include "checkout_records.h"
#include "cups_harness.h"
#include "features/pos/checkout.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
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
#include <set>

using namespace vdr;
using namespace vdr::test;

namespace {

namespace json = boost::json;

const QString kWater = QStringLiteral("Agua pura Salvavidas 600 ml");
const QString kCola = QStringLiteral("Coca-Cola 600 ml");

// What one sale must look like on the server and on paper.
struct Expected {
    std::vector<std::pair<std::string, qint64>> payments; // method, cents (returned change apart)
    qint64 change = 0;                                    // cents handed back
    std::string paymentStatus;
};

class CheckoutPromiseE2E : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(cups().ok()) << cups().error().toStdString();
        // One queue per test, so each reads only its own receipts.
        m_queue = QStringLiteral("Caja-%1").arg(++s_queues);
        ASSERT_EQ(cups().addQueue(m_queue), QString());
        // Receipts carry the time of the charge: a fixed one makes them comparable byte for byte.
        const QDateTime at(QDate::currentDate(), QTime(10, 30, 0));
        clock::setForTesting([ms = at.toMSecsSinceEpoch()] { return ms; });
        TestClient::printOnSystemSpooler(true);
        ProgramTest::SetUp();
        QCoro::waitFor(secureStore().set(STORE_KEYS.autoPrint, json::value(true)));
        QCoro::waitFor(secureStore().set(STORE_KEYS.printerName, json::value(m_queue.toStdString())));
    }
    void TearDown() override {
        ProgramTest::TearDown();
        TestClient::printOnSystemSpooler(false);
    }
    static CupsHarness& cups() { return CupsHarness::instance(); }

    // Signed in as the cashier with the register open at "Central Zona 1" and the catalog loaded.
    PosSale* openTill() {
        if (!signIn() || !openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("100")))
            return nullptr;
        PosSale* sale = waitForWidget<PosSale>();
        // The catalog, the branch's methods and its terminals in, as before the first customer.
        if (!sale || !QTest::qWaitFor(
                         [&] {
                             return sale->model().catalog().size() > 1000 &&
                                    !sale->checkout().terminals().empty() &&
                                    sale->checkout().methods().size() > 2;
                         },
                         kWaitMs))
            return nullptr;
        m_sale = sale;
        return sale;
    }
    // One water (Q 5.00) and one cola (Q 8.00) on the ticket, scanned.
    // Each scan lands before the next, so the lines (and the receipt) keep this order: two quick
    // scans may be added in either order while their stock checks run.
    bool ticketOfThirteen() {
        for (const char* sku : {"VD00001", "VD00002"}) {
            const size_t before = m_sale->model().ticket().lines().size();
            if (!scan(QString::fromLatin1(sku)) ||
                !QTest::qWaitFor([&] { return m_sale->model().ticket().lines().size() == before + 1; },
                                 kWaitMs))
                return false;
        }
        return true;
    }
    bool openPayment() {
        return clickButton(QStringLiteral("Cobrar")) &&
               QTest::qWaitFor([&] { return m_sale->paymentDialog()->isOpen(); }, kWaitMs);
    }
    // The row's method, chosen by its label in the row's drop-down.
    bool method(int row, const QString& label) {
        auto* box = waitForWidget<QComboBox>(QStringLiteral("paymentMethod%1").arg(row));
        if (!box || box->findText(label) < 0)
            return false;
        box->setFocus(Qt::MouseFocusReason);
        box->setCurrentIndex(box->findText(label));
        return true;
    }
    // Types into the row's amount field as the cashier does (the field selects its content).
    bool amount(int row, const QString& text) {
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("paymentAmount%1").arg(row));
        if (!field)
            return false;
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        return field->text() == text;
    }
    bool clickNamed(const QString& objectName) {
        auto* b = waitForWidget<QAbstractButton>(objectName);
        if (!b || !QTest::qWaitFor([b] { return b->isEnabled(); }, kWaitMs))
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    // Waits for the charge to end with `flash`; the ticket is empty and the dialog closed.
    void expectFlash(const QString& flash) {
        VDR_WAIT_EQ_T(m_sale->model().flash(), flash, kWaitMs);
        EXPECT_TRUE(m_sale->model().ticket().empty());
        EXPECT_FALSE(m_sale->paymentDialog()->isOpen());
    }
    void expectError(const QString& error) {
        VDR_WAIT_EQ_T(m_sale->model().error(), error, kWaitMs);
        EXPECT_TRUE(m_sale->paymentDialog()->isOpen());
        EXPECT_FALSE(m_sale->model().ticket().empty());
    }

    // --- the kinds of sale, each from an empty ticket to its outcome -----------------------------
    // Cash with change: the Q 20 quick amount.
    void cashWithChange(const QString& flash) {
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(openPayment());
        ASSERT_TRUE(clickButton(QStringLiteral("Q 20.00")));
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(flash));
        m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 2000}}, 700));
    }
    // Q 5 cash, the rest on a second row switched to card.
    void split(const QString& flash) {
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(openPayment());
        ASSERT_TRUE(amount(0, QStringLiteral("5.00")));
        ASSERT_TRUE(clickButton(QStringLiteral("Dividir pago / otro método")));
        ASSERT_TRUE(method(1, QStringLiteral("Tarjeta")));
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(flash));
        m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 500}, {QStringLiteral("Tarjeta"), 800}}));
    }
    // The whole ticket on the terminal, approved.
    void terminalApproved() {
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(openPayment());
        ASSERT_TRUE(method(0, QStringLiteral("Tarjeta")));
        ASSERT_TRUE(clickNamed(QStringLiteral("paymentTerminal0")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(kCharged));
        m_receipts.push_back(receipt({{QStringLiteral("Tarjeta"), 1300}}));
    }
    // Card amounts ending in .13 and .14 are declined (with and without a message); the customer
    // then pays it all in cash.
    void terminalDeclinedThenCash() {
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(openPayment());
        for (const auto& [cash, error] :
             {std::pair{QStringLiteral("12.87"),
                        QStringLiteral("Tarjeta rechazada por el emisor: fondos insuficientes.")},
              std::pair{QStringLiteral("12.86"), QStringLiteral("La terminal rechazó el cobro.")}}) {
            ASSERT_TRUE(amount(0, cash));
            ASSERT_TRUE(clickButton(QStringLiteral("Dividir pago / otro método")));
            ASSERT_TRUE(method(1, QStringLiteral("Tarjeta")));
            ASSERT_TRUE(clickNamed(QStringLiteral("paymentTerminal0")));
            ASSERT_NO_FATAL_FAILURE(expectError(error));
            EXPECT_FALSE(m_sale->checkout().approvedCharge());
            ASSERT_TRUE(clickNamed(QStringLiteral("paymentRemove1")));
        }
        ASSERT_TRUE(clickButton(QStringLiteral("Q 13.00")));
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(kCharged));
        m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 1300}}));
    }
    void leftPending(const QString& flash) {
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(openPayment());
        ASSERT_TRUE(clickButton(QStringLiteral("Dejar pendiente")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(flash));
        m_receipts.push_back(receipt({}));
    }
    // Suspended here, taken over from "Suspendidas" and charged in cash: answers the held sale's id.
    void heldTakenOver(qint64& id) {
        const qint64 before = sim().lastTransactionId();
        ASSERT_TRUE(ticketOfThirteen());
        ASSERT_TRUE(clickButton(QStringLiteral("Suspender")));
        VDR_WAIT_EQ_T(m_sale->model().flash(),
                      QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."), kWaitMs);
        const json::array held = sim().salesAfter(before);
        ASSERT_EQ(held.size(), 1u) << "the suspended sale did not reach the server";
        id = held[0].at("id").to_number<qint64>();
        HeldSalesButton* button = m_sale->header()->heldSales();
        ASSERT_TRUE(clickButton(button->accessibleName()));
        VDR_WAIT_TRUE_T(button->dialog()->isOpen(), kWaitMs);
        ASSERT_TRUE(pressRowAction(button->dialog()->list(), QStringLiteral("#%1").arg(id),
                                   QStringLiteral("Cobrar")));
        VDR_WAIT_EQ_T(m_sale->model().ticket().lines().size(), 2u, kWaitMs);
        ASSERT_TRUE(openPayment());
        ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
        ASSERT_NO_FATAL_FAILURE(expectFlash(kCharged));
        m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 1300}}));
    }

    // The receipt of a Q 13.00 ticket of water and cola paid so.
    static ReceiptData receipt(const std::vector<std::pair<QString, qint64>>& payments, qint64 change = 0) {
        ReceiptData r;
        r.businessName = QStringLiteral("Comercial La Ceiba");
        r.locationName = QStringLiteral("Central Zona 1");
        r.dateStr = clock::now().toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
        r.customerName = QStringLiteral("Consumidor Final");
        r.currency = QStringLiteral("Q");
        r.items = {{kWater, 1, 5.0}, {kCola, 1, 8.0}};
        r.total = 13.0;
        for (const auto& [label, amount] : payments)
            r.payments.push_back({label, double(amount) / 100});
        r.change = double(change) / 100;
        return r;
    }
    // Every receipt so far, as the queue must have received them, in charge order.
    QByteArray expectedPaper() const {
        QByteArray all;
        for (const ReceiptData& r : m_receipts)
            all += framed(transliterate(receiptText(r, 48)));
        return all;
    }

    // The sales recorded after `before`, checked one by one against `expected` (in creation
    // order): status final, total Q 13.00, the payments taken, linked to this till's register.
    void expectSales(qint64 before, const std::vector<Expected>& expected) {
        const json::array sales = sim().salesAfter(before);
        ASSERT_EQ(sales.size(), expected.size());
        ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
        const qint64 registerId = *usePos().openRegister()->id;
        const ErpSimProcess::Session admin = sim().login();
        for (size_t i = 0; i < sales.size(); ++i) {
            SCOPED_TRACE("sale " + std::to_string(i));
            const qint64 id = sales[i].at("id").to_number<qint64>();
            EXPECT_EQ(str(sales[i].at("status")), "final");
            EXPECT_EQ(sales[i].at("is_suspend").to_number<int>(), 0);
            EXPECT_EQ(cents(sales[i].at("final_total")), 1300);
            EXPECT_EQ(str(sales[i].at("payment_status")), expected[i].paymentStatus);
            std::vector<std::pair<std::string, qint64>> taken;
            qint64 returned = 0;
            for (const json::value& p : sim().paymentsOf(id)) {
                if (p.at("is_return").to_number<int>())
                    returned += cents(p.at("amount"));
                else
                    taken.emplace_back(str(p.at("method")), cents(p.at("amount")));
            }
            EXPECT_EQ(taken, expected[i].payments);
            EXPECT_EQ(returned, expected[i].change);
            const json::value record = sim().get("connector/api/sell/" + std::to_string(id), admin).json();
            const json::value& sold = record.as_object().contains("data") ? record.at("data") : record;
            EXPECT_EQ(sold.at("cash_register_id").is_null() ? 0
                                                            : sold.at("cash_register_id").to_number<qint64>(),
                      registerId);
        }
    }
    // The receipts the queue received, one job each. Print jobs are not serialised (two may pass
    // each other on their way to the spooler), so they are compared in order of their text.
    std::vector<std::string> paper() const {
        return jobs(cups().waitForCapture(m_queue, expectedPaper().size()));
    }
    std::vector<std::string> expectedJobs() const { return jobs(expectedPaper()); }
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

    // The cashier presses the sync badge and the outbox empties.
    void replay() {
        auto* badge = waitForWidget<QAbstractButton>(QStringLiteral("syncBadge"));
        ASSERT_TRUE(badge);
        VDR_WAIT_TRUE_T(badge->isEnabled(), kWaitMs);
        QTest::mouseClick(badge, Qt::LeftButton);
        VDR_WAIT_EQ_T(useSync().pending(), 0, kWaitMs);
        // The answers bring a probe that finds the server again; the next sale goes to it.
        VDR_WAIT_TRUE_T(!isServerOffline(), kWaitMs);
    }

    static inline int s_queues = 0;
    QString m_queue;
    PosSale* m_sale = nullptr;
    std::vector<ReceiptData> m_receipts;
};

const Expected kCashChange{{{"cash", 2000}}, 700, "paid"};
const Expected kCashCard{{{"cash", 500}, {"card", 800}}, 0, "paid"};
const Expected kAllCard{{{"card", 1300}}, 0, "paid"};
const Expected kAllCash{{{"cash", 1300}}, 0, "paid"};
const Expected kUnpaid{{}, 0, "due"};

} // namespace

TEST_F(CheckoutPromiseE2E, EveryKindOfSaleOnlineIsRecordedOnceLinkedAndPrintedByteExact) {
    ASSERT_TRUE(openTill());
    const qint64 before = sim().lastTransactionId();

    ASSERT_NO_FATAL_FAILURE(cashWithChange(kCharged));
    // The first receipt, written out as the printer must get it (48 columns, font A).
    const QString date = clock::now().toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
    const std::string first = "               Comercial La Ceiba\n"
                              "                 Central Zona 1\n" +
                              std::string(size_t((48 - date.size()) / 2), ' ') + date.toStdString() +
                              "\n"
                              "           Cliente: Consumidor Final\n"
                              "================================================\n"
                              "Agua pura Salvavidas 600 ml\n"
                              "  1 x Q 5.00                              Q 5.00\n"
                              "Coca-Cola 600 ml\n"
                              "  1 x Q 8.00                              Q 8.00\n"
                              "------------------------------------------------\n"
                              "TOTAL                                    Q 13.00\n"
                              "------------------------------------------------\n"
                              "Efectivo                                 Q 20.00\n"
                              "Vuelto                                    Q 7.00\n"
                              "================================================\n"
                              "             Gracias por su compra";
    EXPECT_EQ(cups().waitForCapture(m_queue, framed(first).size()), framed(first));

    ASSERT_NO_FATAL_FAILURE(split(kCharged));
    ASSERT_NO_FATAL_FAILURE(terminalApproved());
    ASSERT_NO_FATAL_FAILURE(terminalDeclinedThenCash());
    ASSERT_NO_FATAL_FAILURE(leftPending(kCharged));
    qint64 held = 0;
    ASSERT_NO_FATAL_FAILURE(heldTakenOver(held));

    // The held sale was created (suspended) between the others and finished in place: the server
    // lists it where it was created, so it is checked apart from the five new ones.
    json::array sales = sim().salesAfter(before);
    ASSERT_EQ(sales.size(), 6u);
    EXPECT_EQ(sales.back().at("id").to_number<qint64>(), held);
    expectSales(before, {kCashChange, kCashCard, kAllCard, kAllCash, kUnpaid, kAllCash});
    // Three terminal requests: one approved, two declined; nothing charged twice.
    EXPECT_EQ(sim().requestLog(50, "recurrente/charge").size(), 3u);
    EXPECT_EQ(paper(), expectedJobs());
}

TEST_F(CheckoutPromiseE2E, SalesMadeWhileTheServerIsGoneReplayExactlyOnceAndPrintedAtChargeTime) {
    ASSERT_TRUE(openTill());
    const qint64 before = sim().lastTransactionId();

    ASSERT_NO_FATAL_FAILURE(terminalApproved());
    sim().down();
    ASSERT_NO_FATAL_FAILURE(cashWithChange(kQueued));
    ASSERT_NO_FATAL_FAILURE(split(kQueued));
    ASSERT_NO_FATAL_FAILURE(leftPending(kQueued));
    VDR_WAIT_EQ_T(useSync().pending(), 3, kWaitMs);
    // The card terminal needs the server: nothing is recorded, the ticket stays, and since the
    // request got no answer the cashier is told to check the terminal before charging again.
    ASSERT_TRUE(ticketOfThirteen());
    ASSERT_TRUE(openPayment());
    ASSERT_TRUE(method(0, QStringLiteral("Tarjeta")));
    ASSERT_TRUE(clickNamed(QStringLiteral("paymentTerminal0")));
    ASSERT_NO_FATAL_FAILURE(expectError(
        QStringLiteral("No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar.")));
    ASSERT_TRUE(clickButton(QStringLiteral("Cancelar")));

    // Printed while the server was still gone.
    EXPECT_EQ(paper(), expectedJobs());
    EXPECT_EQ(sim().salesAfter(before).size(), 1u);

    sim().up();
    ASSERT_NO_FATAL_FAILURE(replay());
    settleProgram();
    expectSales(before, {kAllCard, kCashChange, kCashCard, kUnpaid});
    // A further pass finds nothing to send.
    auto pass = useSync().sync();
    settleProgram();
    EXPECT_EQ(sim().salesAfter(before).size(), 4u);
}

TEST_F(CheckoutPromiseE2E, ASaleCommittedWhoseAnswerIsLostIsRecordedOnce) {
    ASSERT_TRUE(openTill());
    const qint64 before = sim().lastTransactionId();

    // A new sale: committed, the answer lost. It waits in the outbox under the same key and the
    // replay gets the server's idempotent answer.
    sim().dropAfterCommit(1, {"sell"});
    ASSERT_NO_FATAL_FAILURE(cashWithChange(kQueued));
    EXPECT_EQ(sim().salesAfter(before).size(), 1u);
    sim().clearFaults();
    ASSERT_NO_FATAL_FAILURE(replay());
    settleProgram();
    EXPECT_EQ(sim().salesAfter(before).size(), 1u);

    // A retry of the same ticket: refused first (nothing recorded), then committed with the
    // answer lost. Every attempt carries one key, so the server keeps one sale.
    const qint64 second = sim().lastTransactionId();
    ASSERT_TRUE(ticketOfThirteen());
    ASSERT_TRUE(openPayment());
    sim().failNext("^/connector/api/sell$", 503, 1, nullptr, "POST");
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    ASSERT_NO_FATAL_FAILURE(expectError(QStringLiteral("Error simulado (HTTP 503).")));
    sim().dropAfterCommit(1, {"sell"});
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    ASSERT_NO_FATAL_FAILURE(expectFlash(kQueued));
    m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 1300}}));
    sim().clearFaults();
    ASSERT_NO_FATAL_FAILURE(replay());
    settleProgram();
    const json::array seconds = sim().salesAfter(second);
    ASSERT_EQ(seconds.size(), 1u);
    std::set<std::string> keys;
    for (const json::value& r : sim().requestLog(50, "^/connector/api/sell$"))
        if (str(r.at("method")) == "POST")
            keys.insert(str(json::parse(str(r.at("body"))).at("sells").at(0).at("idempotency_key")));
    EXPECT_EQ(keys.size(), 2u); // one per ticket, across every attempt and the replays

    // A held sale finished on the server whose answer is lost: the sale, final under this till's
    // key, is recognised as ours (linked, printed) and is not sent again.
    const qint64 third = sim().lastTransactionId();
    ASSERT_TRUE(ticketOfThirteen());
    ASSERT_TRUE(clickButton(QStringLiteral("Suspender")));
    VDR_WAIT_EQ_T(sim().salesAfter(third).size(), 1u, kWaitMs);
    const qint64 held = sim().salesAfter(third)[0].at("id").to_number<qint64>();
    HeldSalesButton* button = m_sale->header()->heldSales();
    ASSERT_TRUE(clickButton(button->accessibleName()));
    VDR_WAIT_TRUE_T(button->dialog()->isOpen(), kWaitMs);
    ASSERT_TRUE(
        pressRowAction(button->dialog()->list(), QStringLiteral("#%1").arg(held), QStringLiteral("Cobrar")));
    VDR_WAIT_EQ_T(m_sale->model().ticket().lines().size(), 2u, kWaitMs);
    ASSERT_TRUE(openPayment());
    const auto puts = [&] {
        size_t n = 0;
        for (const json::value& r :
             sim().requestLog(200, "^/connector/api/sell/" + std::to_string(held) + "$"))
            n += str(r.at("method")) == "PUT";
        return n;
    };
    const size_t putsBefore = puts();
    sim().dropAfterCommit(1, {"sell"});
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    ASSERT_NO_FATAL_FAILURE(expectFlash(kCharged));
    m_receipts.push_back(receipt({{QStringLiteral("Efectivo"), 1300}}));
    sim().clearFaults();
    // The transport may resend a PUT whose connection dropped; the key makes any resend a no-op.
    EXPECT_GE(puts(), putsBefore + 1);
    EXPECT_EQ(sim().paymentsOf(held).size(), 1u);
    expectSales(third, {kAllCash});
    EXPECT_EQ(paper(), expectedJobs());
}
