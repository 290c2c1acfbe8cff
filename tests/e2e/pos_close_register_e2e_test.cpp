// Closing the register in the whole program against erp-sim, as a cashier does at the end of the
// day: a sale in cash online, one kept in the outbox while the server is gone, then "Cerrar caja",
// the drawer counted and typed in. The server records the counted cash as the closing amount.

#include "components/ui/button.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/pos_sale.h"
#include "features/pos/register_close_dialog.h"
#include "features/pos/register_tally.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "host/services.h"
#include "lib/money.h"
#include "lib/outbox.h"
#include "lib/pos_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QLabel>

using namespace vdr;
using namespace vdr::test;

namespace {

class PosCloseRegisterE2E : public ProgramTest {
protected:
    bool sell(PosSale* sale, const char* sku, const QString& flash) {
        if (!scan(QString::fromLatin1(sku)) ||
            !QTest::qWaitFor([&] { return sale->model().ticket().lines().size() == 1; }, kWaitMs) ||
            !clickButton(QStringLiteral("Cobrar")) || !clickButton(QStringLiteral("Confirmar pago")))
            return false;
        return QTest::qWaitFor([&] { return sale->ticketColumn()->flashLine()->text() == flash; }, kWaitMs);
    }
    static Money money(const boost::json::value& v) { return Money::fromWire(Num(v)); }
};

} // namespace

TEST_F(PosCloseRegisterE2E, TheServerReceivesTheCountedCash) {
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("500")));
    PosSale* sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sale->model().catalog().size() > 1000; }, kWaitMs));
    ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
    const qint64 registerId = *usePos().openRegister()->id;

    // Q 5.00 in cash online, then Q 8.00 in cash with the server gone.
    ASSERT_TRUE(sell(sale, "VD00001", QStringLiteral("Venta cobrada con éxito.")));
    sim().down();
    ASSERT_TRUE(sell(sale, "VD00002", QStringLiteral("Venta guardada · se enviará al reconectar.")));
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
    sim().up();

    ASSERT_TRUE(clickButton(QStringLiteral("Cerrar caja")));
    auto* expected = waitForWidget<QLabel>(QStringLiteral("closeExpected"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->text(), QStringLiteral("Q 513.00"));
    auto* queued = waitForWidget<QLabel>(QStringLiteral("closeStillQueued"));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->text(), QStringLiteral("1 venta sin conexión aún no llega al servidor."));

    ASSERT_TRUE(typeInto(QStringLiteral("Efectivo contado"), QStringLiteral("510.75")));
    auto* difference = waitForWidget<QLabel>(QStringLiteral("closeDifference"));
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->text(), fmtMoney(Money::fromCents(-225)));
    auto* confirm = waitForWidget<ui::Button>(QStringLiteral("closeConfirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);

    // Back at the gate, with nothing left of this register's count on the device.
    VDR_WAIT_TRUE_T(!usePos().openRegister().has_value(), kWaitMs);
    const boost::json::array closes = sim().requestLog(10, "cash-register/[0-9]+/close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(std::string(closes[0].at("body").as_string()), R"({"closing_amount":510.75})");
    const boost::json::value recorded =
        sim().admin("GET", "registers?id=" + std::to_string(registerId)).at("registers").at(0);
    EXPECT_EQ(std::string(recorded.at("status").as_string()), "close");
    EXPECT_EQ(money(recorded.at("closing_amount")).cents(), 51075);
    VDR_WAIT_TRUE_T(!client().services().localStorage().getItem(QString::fromLatin1(kRegisterTallyKey)),
                    kWaitMs);
}

// The server gone at the end of the day: the count waits on the device, the cashier is told, and
// the next opening at this till first gets the old register closed with the counted cash.
TEST_F(PosCloseRegisterE2E, ACloseWhileTheServerIsGoneReachesItOnceWithTheCountedCash) {
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("500")));
    PosSale* sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
    const qint64 registerId = *usePos().openRegister()->id;
    const std::string closePath = "cash-register/" + std::to_string(registerId) + "/close";

    sim().down();
    ASSERT_TRUE(clickButton(QStringLiteral("Cerrar caja")));
    ASSERT_TRUE(typeInto(QStringLiteral("Efectivo contado"), QStringLiteral("510.75")));
    auto* confirm = waitForWidget<ui::Button>(QStringLiteral("closeConfirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);

    auto* waiting = waitForWidget<QLabel>(QStringLiteral("gateCloseWaiting"));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->text(), QStringLiteral("Cierre guardado · se enviará al reconectar."));
    EXPECT_FALSE(usePos().openRegister().has_value());
    EXPECT_TRUE(waitForWidget<ui::Button>(QStringLiteral("gatePrintClose")));
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
    const boost::json::value before = sim().admin("GET", "registers?id=" + std::to_string(registerId));
    EXPECT_EQ(std::string(before.at("registers").at(0).at("status").as_string()), "open");

    // Back: the cashier opens the next register straight away, before any pass ran.
    sim().up();
    sim().clearRequestLog();
    ASSERT_TRUE(clickButton(QStringLiteral("Abrir caja y vender")));
    ASSERT_TRUE(waitForWidget<PosSale>());
    ASSERT_TRUE(usePos().openRegister() && usePos().openRegister()->id);
    EXPECT_NE(*usePos().openRegister()->id, registerId);

    awaitTask(useSync().sync()); // a later pass sends nothing again
    const boost::json::array closes = sim().requestLog(50, closePath);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(std::string(closes[0].at("body").as_string()), R"({"closing_amount":510.75})");
    const boost::json::value recorded =
        sim().admin("GET", "registers?id=" + std::to_string(registerId)).at("registers").at(0);
    EXPECT_EQ(std::string(recorded.at("status").as_string()), "close");
    EXPECT_EQ(money(recorded.at("closing_amount")).cents(), 51075);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}
