// Charging a ticket in the whole program against erp-sim, as a cashier does: "Cobrar", the payment
// dialog, "Confirmar pago". Online the server holds exactly one sale with its payment, linked to
// the open register; with the server gone the sale waits in the outbox and reaches the server
// exactly once when it is back.

#include "checkout_records.h"
#include "components/ui/button.h"
#include "components/ui/confirm.h"
#include "features/pos/checkout.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/register_tally.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "lib/money.h"
#include "lib/pos_store.h"
#include "lib/sync.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QLabel>

using namespace vdr;
using namespace vdr::test;

namespace {

class PosCheckoutE2E : public ProgramTest {
protected:
    // A register at "Central Zona 1" and a ticket of one water (Q 5.00) and one cola (Q 8.00).
    PosSale* ticketOfThirteen() {
        if (!signIn() || !openRegister(QStringLiteral("Central Zona 1")))
            return nullptr;
        PosSale* sale = waitForWidget<PosSale>();
        if (!sale || !QTest::qWaitFor([&] { return sale->model().catalog().size() > 1000; }, kWaitMs))
            return nullptr;
        for (const char* sku : {"VD00001", "VD00002"})
            if (!scan(QString::fromLatin1(sku)))
                return nullptr;
        if (!QTest::qWaitFor([&] { return sale->model().ticket().lines().size() == 2; }, kWaitMs))
            return nullptr;
        return sale;
    }
    // Suspends the ticket here and takes it over again from "Suspendidas": answers the held id.
    qint64 holdAndTakeOver(PosSale* sale) {
        const qint64 before = sim().lastTransactionId();
        if (!clickButton(QStringLiteral("Suspender")) ||
            !QTest::qWaitFor([&] { return sim().salesAfter(before).size() == 1; }, kWaitMs))
            return 0;
        const qint64 id = sim().salesAfter(before)[0].at("id").to_number<qint64>();
        HeldSalesButton* button = sale->header()->heldSales();
        if (!clickButton(button->accessibleName()) ||
            !QTest::qWaitFor([&] { return button->dialog()->isOpen(); }, kWaitMs) ||
            !pressRowAction(button->dialog()->list(), QStringLiteral("#%1").arg(id),
                            QStringLiteral("Cobrar")) ||
            !QTest::qWaitFor([&] { return sale->model().ticket().lines().size() == 2; }, kWaitMs))
            return 0;
        return id;
    }
    static std::string str(const boost::json::value& v) { return std::string(v.as_string()); }
    static Money money(const boost::json::value& v) { return Money::fromWire(Num(v)); }
};

} // namespace

TEST_F(PosCheckoutE2E, ACashSaleOnlineIsRecordedOnceWithItsPaymentAndLinkedToTheRegister) {
    const qint64 before = sim().lastTransactionId();
    PosSale* sale = ticketOfThirteen();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 13.00"));

    // The customer pays with a Q 20 note: the quick amount, then "Confirmar pago".
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    ASSERT_TRUE(clickButton(QStringLiteral("Q 20.00")));
    auto* owed = waitForWidget<QLabel>(QStringLiteral("paymentOwed"));
    ASSERT_TRUE(owed);
    VDR_WAIT_EQ_T(owed->text(), QStringLiteral("Q 7.00"), kWaitMs);
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));

    VDR_WAIT_EQ_T(sale->ticketColumn()->flashLine()->text(), kCharged, kWaitMs);
    EXPECT_TRUE(sale->ticketColumn()->flashLine()->isVisible());
    EXPECT_FALSE(sale->paymentDialog()->isOpen());
    EXPECT_TRUE(sale->model().ticket().empty());
    EXPECT_TRUE(sale->ticketColumn()->emptyState()->isVisible());
    EXPECT_EQ(sale->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 0.00"));

    const boost::json::array sales = sim().salesAfter(before);
    ASSERT_EQ(sales.size(), 1u);
    const boost::json::value& sold = sales[0];
    const qint64 id = sold.at("id").to_number<qint64>();
    EXPECT_EQ(str(sold.at("status")), "final");
    EXPECT_EQ(sold.at("is_suspend").to_number<int>(), 0);
    EXPECT_EQ(sold.at("location_id").to_number<qint64>(), 1);
    EXPECT_EQ(money(sold.at("final_total")).cents(), 1300);
    EXPECT_EQ(str(sold.at("payment_status")), "paid");
    const boost::json::array payments = sim().paymentsOf(id);
    ASSERT_FALSE(payments.empty());
    EXPECT_EQ(str(payments[0].at("method")), "cash");
    EXPECT_EQ(money(payments[0].at("amount")).cents(), 2000);
    Money net;
    for (const auto& p : payments)
        net += p.at("is_return").to_number<int>() ? -money(p.at("amount")) : money(p.at("amount"));
    EXPECT_EQ(net.cents(), 1300); // Q 20 in, Q 7 back

    // Linked to the register this till opened.
    const ErpSimProcess::Session admin = sim().login();
    const auto record = sim().get("connector/api/sell/" + std::to_string(id), admin).json();
    const boost::json::value& recorded = record.as_object().contains("data") ? record.at("data") : record;
    ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
    EXPECT_EQ(recorded.at("cash_register_id").to_number<qint64>(), *usePos().openRegister()->id);
}

TEST_F(PosCheckoutE2E, ASaleWhileTheServerIsGoneIsKeptAndReachesItExactlyOnce) {
    const qint64 before = sim().lastTransactionId();
    PosSale* sale = ticketOfThirteen();
    ASSERT_TRUE(sale);

    sim().down();
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->ticketColumn()->flashLine()->text(), kQueued, kWaitMs);
    EXPECT_FALSE(sale->paymentDialog()->isOpen());
    EXPECT_TRUE(sale->model().ticket().empty());
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
    EXPECT_EQ(sim().lastTransactionId(), before);

    // The server is back; the cashier presses the sync badge.
    sim().up();
    auto* badge = waitForWidget<QAbstractButton>(QStringLiteral("syncBadge"));
    ASSERT_TRUE(badge);
    VDR_WAIT_TRUE_T(badge->isEnabled(), kWaitMs);
    QTest::mouseClick(badge, Qt::LeftButton);
    VDR_WAIT_EQ_T(useSync().pending(), 0, kWaitMs);
    VDR_WAIT_EQ_T(sim().salesAfter(before).size(), 1u, kWaitMs);

    settleProgram();
    const boost::json::array sales = sim().salesAfter(before);
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(str(sales[0].at("status")), "final");
    EXPECT_EQ(money(sales[0].at("final_total")).cents(), 1300);
    EXPECT_EQ(str(sales[0].at("payment_status")), "paid");
}

// Finishing a held sale commits on the server but its answer is lost, and so is the read right
// after: the retry finds the sale final under this device's own key, so it is this register's
// sale (linked, counted in the device's tally, receipt kept for printing), never "another
// register's", and it is not sent again.
TEST_F(PosCheckoutE2E, AHeldSaleFinishedHereWhoseAnswerIsLostIsCountedHere) {
    PosSale* sale = ticketOfThirteen();
    ASSERT_TRUE(sale);
    const qint64 held = holdAndTakeOver(sale);
    ASSERT_GT(held, 0);
    const std::string path = "^/connector/api/sell/" + std::to_string(held) + "$";

    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    sim().dropAfterCommit(1, {"sell"});
    sim().failNext(path, 0, 10, nullptr, "GET");
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->model().error(), QStringLiteral("No se pudo cobrar."), kWaitMs);
    EXPECT_EQ(sale->model().chargingId(), held);
    sim().clearFaults();

    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->model().flash(), kCharged, kWaitMs);
    EXPECT_EQ(sale->model().error(), QString());
    EXPECT_TRUE(sale->model().ticket().empty());
    ASSERT_TRUE(sale->checkout().lastReceipt());
    EXPECT_EQ(sale->checkout().lastReceipt()->total, 13);

    std::vector<std::string> keys;
    for (const boost::json::value& r : sim().requestLog(200, path))
        if (str(r.at("method")) == "PUT")
            keys.push_back(str(boost::json::parse(str(r.at("body"))).at("idempotency_key")));
    ASSERT_EQ(keys.size(), 1u); // finished once, never sent again
    const ErpSimProcess::Session admin = sim().login();
    const auto record = sim().get("connector/api/sell/" + std::to_string(held), admin).json();
    const boost::json::value& sold = record.as_object().contains("data") ? record.at("data") : record;
    EXPECT_EQ(str(sold.at("status")), "final");
    EXPECT_EQ(str(sold.at("idempotency_key")), keys[0]);
    ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
    EXPECT_EQ(sold.at("cash_register_id").to_number<qint64>(), *usePos().openRegister()->id);
    VDR_WAIT_EQ_T(registerTally().sales(*usePos().openRegister()).size(), 1u, kWaitMs);
    EXPECT_EQ(registerTally().sales(*usePos().openRegister())[0].key, keys[0]);
}

// A held sale taken over here and finished at another register meanwhile: the terminal button
// reads it first and charges no card.
TEST_F(PosCheckoutE2E, ATerminalNeverChargesAHeldSaleFinishedElsewhere) {
    PosSale* sale = ticketOfThirteen();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(!sale->checkout().terminals().empty(), kWaitMs);
    const qint64 id = holdAndTakeOver(sale);
    ASSERT_GT(id, 0);
    // Another till finishes it.
    const ErpSimProcess::Session other = sim().login();
    const ErpSimProcess::Response finished = sim().request(
        "PUT", "connector/api/sell/" + std::to_string(id),
        boost::json::object{{"contact_id", 1},
                            {"status", "final"},
                            {"is_suspend", 0},
                            {"products", boost::json::array{boost::json::object{
                                             {"product_id", 1}, {"variation_id", 1}, {"quantity", 1}}}}},
        &other);
    ASSERT_EQ(finished.status, 200);
    sim().clearRequestLog();
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    auto* terminal = waitForWidget<QAbstractButton>(QStringLiteral("paymentTerminal0"));
    ASSERT_TRUE(terminal);
    QTest::mouseClick(terminal, Qt::LeftButton);
    VDR_WAIT_EQ_T(sale->model().error(), QStringLiteral("Esta venta ya fue cobrada en otra caja."), kWaitMs);
    EXPECT_TRUE(sale->model().ticket().empty());
    EXPECT_TRUE(sim().requestLog(50, "recurrente/charge").empty());
}

// The card is approved and the sale write then fails: "Salir del POS" asks first; left anyway,
// the ticket and the approval are on the device, come back after a restart, and the sale is
// recorded with that card payment without charging the card again.
TEST_F(PosCheckoutE2E, AnApprovedCardChargeSurvivesLeavingAndARestart) {
    PosSale* sale = ticketOfThirteen();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(!sale->checkout().terminals().empty(), kWaitMs);
    const qint64 before = sim().lastTransactionId();
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    sim().failNext("^/connector/api/sell$", 503, 1, nullptr, "POST");
    auto* terminal = waitForWidget<QAbstractButton>(QStringLiteral("paymentTerminal0"));
    ASSERT_TRUE(terminal);
    QTest::mouseClick(terminal, Qt::LeftButton);
    VDR_WAIT_EQ_T(sale->model().error(), QStringLiteral("Error simulado (HTTP 503)."), kWaitMs);
    ASSERT_TRUE(sale->checkout().approvedCharge());
    ASSERT_TRUE(clickButton(QStringLiteral("Cancelar")));

    std::vector<ui::Question> asked;
    bool answer = false;
    ui::setConfirmAnswerForTesting([&](const ui::Question& q) {
        asked.push_back(q);
        return answer;
    });
    ASSERT_TRUE(clickButton(QStringLiteral("Salir del POS")));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Q 13.00")));
    EXPECT_TRUE(waitForWidget<PosSale>());
    answer = true;
    ASSERT_TRUE(clickButton(QStringLiteral("Salir del POS")));
    ui::setConfirmAnswerForTesting(nullptr);
    ASSERT_TRUE(waitForNoWidget<PosSale>());

    restart();
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    VDR_WAIT_EQ_T(sale->model().ticket().lines().size(), 2u, kWaitMs);
    ASSERT_TRUE(sale->checkout().approvedCharge());
    EXPECT_EQ(sale->checkout().approvedCharge()->amount.cents(), 1300);
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->model().flash(), kCharged, kWaitMs);

    const boost::json::array sales = sim().salesAfter(before);
    ASSERT_EQ(sales.size(), 1u);
    const boost::json::array payments = sim().paymentsOf(sales[0].at("id").to_number<qint64>());
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(str(payments[0].at("method")), "card");
    EXPECT_EQ(money(payments[0].at("amount")).cents(), 1300);
    EXPECT_EQ(sim().requestLog(50, "recurrente/charge").size(), 1u);
    EXPECT_FALSE(sale->checkout().approvedCharge());
}
