// Ventas against erp-sim, driven as a person would: a manager takes a payment on a sale that owes,
// with the server there and with it gone (the outbox sends it exactly once); a cashier without the
// right to see sales does not get the screen.

#include "components/shell/app_shell.h"
#include "components/ui/action_list.h"
#include "components/ui/button.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/sales_screen.h"
#include "lib/money.h"
#include "lib/outbox.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace vdr;
using namespace vdr::test;

namespace {

// Takes payments from the sales list and counts in erp-sim how many were recorded. Each payment
// test opens the list, finds a sale that still offers the payment action, notes how many payments
// it has and then pays through the modal. When the answer doesn't arrive, the payment waits in the
// outbox; its idempotency key is read from there and used to count records on the server before
// and after the badge is pressed. The last test checks only which modules the sidebar offers.
class SalesHistoryE2E : public ProgramTest {
protected:
    static std::string str(const boost::json::value& v) { return std::string(v.as_string()); }

    // Ventas opened from the sidebar, with its list loaded.
    SalesScreen* openSales() {
        // Null means the module or its screen did not appear. If only the rows fail to load, the
        // failure is recorded but the screen is still returned.
        if (!openModule(QStringLiteral("/sales")))
            return nullptr;
        SalesScreen* screen = waitForWidget<SalesScreen>();
        if (screen)
            EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->rows().rowCount() > 0; }, kWaitMs));
        return screen;
    }

    // The first listed sale that shows "Pagar", or -1.
    static int firstPayable(SalesScreen* screen) {
        // The same index is used for the rows model and the action list, so both must keep the
        // same order.
        for (int row = 0; row < screen->rows().rowCount(); ++row)
            for (const ui::RowAction& a : screen->list()->actionsAt(row))
                if (a.spokenName() == QStringLiteral("Pagar"))
                    return row;
        return -1;
    }

    // Presses "Pagar" on that row, types the amount and presses "Registrar pago"; answers the sale id.
    qint64 payOnRow(SalesScreen* screen, int row, const QString& amount) {
        // The id and name are taken before paying, because afterwards the row may no longer stand
        // for the same sale.
        const qint64 id = *screen->rows().sale(row).id();
        const QString rowName = screen->list()->rowName(row);
        // EXPECT is used because ASSERT can't return from a function with a result. A failed step
        // therefore doesn't stop the ones after it, and the id is returned anyway.
        EXPECT_TRUE(pressRowAction(screen->list(), rowName, QStringLiteral("Pagar")));
        EXPECT_TRUE(typeInto(QStringLiteral("Monto"), amount));
        EXPECT_TRUE(clickButton(QStringLiteral("Registrar pago")));
        return id;
    }

    // Answers the key of the first payment in the outbox, or an empty string if none is queued;
    // callers assert it isn't empty before counting with it.
    std::string queuedPaymentKey() {
        const auto items = awaitTask(outbox().all());
        for (const OutboxItem& item : items)
            if (item.kind == "payment")
                return str(item.payload.at("idempotency_key"));
        return {};
    }

    // A failed ASSERT in here ends only this helper, not the calling test, which goes on to its
    // own counts.
    void syncFromTheBadge() {
        auto* badge = waitForWidget<QAbstractButton>(QStringLiteral("syncBadge"));
        ASSERT_TRUE(badge);
        // A disabled button ignores the click, and the wait for an empty queue would then run out.
        VDR_WAIT_TRUE_T(badge->isEnabled(), kWaitMs);
        QTest::mouseClick(badge, Qt::LeftButton);
        VDR_WAIT_EQ_T(useSync().pending(), 0, kWaitMs);
    }
};

} // namespace

TEST_F(SalesHistoryE2E, AManagerTakesAPaymentOnASaleThatOwes) {
    ASSERT_TRUE(signIn("gerente", "gerente123"));
    SalesScreen* screen = openSales();
    ASSERT_TRUE(screen);
    const int row = firstPayable(screen);
    ASSERT_GE(row, 0) << "the demo business has no sale with a balance this week";
    const qint64 id = *screen->rows().sale(row).id();
    // Counted before paying, as the demo sale may already have payments.
    const std::size_t before = sim().paymentsOf(id).size();

    const QString rowName = screen->list()->rowName(row);
    ASSERT_TRUE(pressRowAction(screen->list(), rowName, QStringLiteral("Pagar")));
    auto* balance = waitForWidget<QLabel>(QStringLiteral("balanceValue"));
    ASSERT_TRUE(balance);
    // The balance label starting with the currency sign shows that the amount has arrived; the
    // payment is typed only after that.
    VDR_WAIT_TRUE_T(balance->text().startsWith(QStringLiteral("Q ")), kWaitMs);
    ASSERT_TRUE(typeInto(QStringLiteral("Monto"), QStringLiteral("1.25")));
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar pago")));
    // The modal closes once the payment is dealt with, so the server is asked only from here on.
    VDR_WAIT_TRUE_T(!screen->payment()->isOpen(), kWaitMs);

    const boost::json::array payments = sim().paymentsOf(id);
    ASSERT_EQ(payments.size(), before + 1);
    // Takes the last entry as the new payment; the amount check below, 1.25 as 125 cents, would
    // expose another one.
    const auto& paid = payments.back().as_object();
    EXPECT_EQ(Money::fromWire(Num(paid.at("amount"))).cents(), 125);
    EXPECT_EQ(str(paid.at("method")), "cash");
    ASSERT_TRUE(paid.at("idempotency_key").is_string());
    EXPECT_EQ(sim().countPaymentsWithKey(str(paid.at("idempotency_key"))), 1);
    // Nothing pending means the payment went straight to the server rather than into the outbox.
    EXPECT_EQ(useSync().pending(), 0);
}

TEST_F(SalesHistoryE2E, APaymentWithTheServerGoneIsQueuedAndRecordedExactlyOnce) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    SalesScreen* screen = openSales();
    ASSERT_TRUE(screen);
    const int row = firstPayable(screen);
    ASSERT_GE(row, 0);

    // The server goes down only after the list has loaded and a row is chosen, since both need its
    // data.
    sim().down();
    const qint64 id = payOnRow(screen, row, QStringLiteral("2"));
    // Counting after the attempt is fine here: with the server down, the payment can't have been
    // recorded yet.
    const std::size_t before = sim().paymentsOf(id).size();
    VDR_WAIT_TRUE_T(!screen->payment()->isOpen(), kWaitMs);
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
    const std::string key = queuedPaymentKey();
    ASSERT_FALSE(key.empty());
    // The key exists in the client's queue but not on the server, so the later count of 1 can only
    // come from the sync.
    EXPECT_EQ(sim().countPaymentsWithKey(key), 0);

    sim().up();
    syncFromTheBadge();
    EXPECT_EQ(sim().countPaymentsWithKey(key), 1);
    EXPECT_EQ(sim().paymentsOf(id).size(), before + 1);
}

TEST_F(SalesHistoryE2E, APaymentWhoseAnswerIsLostIsReplayedWithItsKeyAndNotRecordedTwice) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    SalesScreen* screen = openSales();
    ASSERT_TRUE(screen);
    const int row = firstPayable(screen);
    ASSERT_GE(row, 0);
    // Unlike the test above, the count must come before paying, because the server records the
    // payment even though its answer is lost.
    const qint64 id = *screen->rows().sale(row).id();
    const std::size_t before = sim().paymentsOf(id).size();

    // The server commits one payment and then drops the answer, so the client can't tell it from a
    // failed send and queues it.
    sim().dropAfterCommit(1, {"payment"});
    payOnRow(screen, row, QStringLiteral("3"));
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs);
    const std::string key = queuedPaymentKey();
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(sim().countPaymentsWithKey(key), 1); // the server has it already

    syncFromTheBadge();
    // The replay carries the same key, so the count stays at 1; a second record under another key
    // would show in the total below.
    EXPECT_EQ(sim().countPaymentsWithKey(key), 1);
    EXPECT_EQ(sim().paymentsOf(id).size(), before + 1);
}

TEST_F(SalesHistoryE2E, ACashierWithoutTheRightToSeeSalesHasNoVentas) {
    ASSERT_TRUE(signIn("cajero", "cajero123"));
    const auto ids = shell()->sidebarModuleIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), QStringLiteral("sales")), ids.end());
    // Finding the dashboard proves the list was filled, so the absence of sales is not just an
    // empty sidebar.
    EXPECT_NE(std::find(ids.begin(), ids.end(), QStringLiteral("dashboard")), ids.end());
}
