// Charging a ticket in the whole program against erp-sim, as a cashier does: "Cobrar", the payment
// dialog, "Confirmar pago". Online the server holds exactly one sale with its payment, linked to
// the open register; with the server gone the sale waits in the outbox and reaches the server
// exactly once when it is back.

#include "components/ui/button.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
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

const QString kCharged = QStringLiteral("Venta cobrada con éxito.");
const QString kQueued = QStringLiteral("Venta guardada · se enviará al reconectar.");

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
