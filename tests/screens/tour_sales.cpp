// Ventas in the screenshot tour: the list loading, with data, empty and failed; a sale's detail; the
// payment dialog with its balance and with the balance unknown; a narrow window.

#include "app/app.h"
#include "components/shell/app_shell.h"
#include "components/ui/action_list.h"
#include "components/ui/input.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/sales_screen.h"
#include "features/sales/transaction_detail_modal.h"
#include "lib/clock.h"
#include "support/erp_sim_process.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"
#include "tour_support.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::tour;

namespace {

// Puts the sales screen into each state of kSalesShots, from the list to a sale's detail and its
// payment dialog. openSales signs in, navigates and by default waits for rows. It returns the
// current sales screen or null, which the shots that go on to use it assert first. Faults on the
// list are set before navigation, but the one on the payment read is set once the list has loaded.
SalesScreen* salesScreen(Tour& t) {
    return t.app().shell() ? qobject_cast<SalesScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

// Pass false when rows are not expected in time, as in the loading shot; the wait would otherwise
// run until they came.
SalesScreen* openSales(Tour& t, bool waitForRows = true) {
    t.signIn("admin", "admin123");
    t.open("/sales");
    if (waitForRows) {
        EXPECT_TRUE(
            QTest::qWaitFor([&t] { return salesScreen(t) && salesScreen(t)->rows().rowCount() > 0; }, kWait));
    }
    t.settle();
    return salesScreen(t);
}

// A row offering exactly three actions is taken as one that can be paid. With action counts 2, 2,
// 3 the result is row 2. If no row qualifies the answer is 0, so the caller always has an index to
// use.
int firstPayable(SalesScreen* s) {
    for (int row = 0; row < s->rows().rowCount(); ++row)
        if (s->list()->actionsAt(row).size() == 3)
            return row;
    return 0;
}

const std::vector<Shot> kSalesShots{
    {"80-sales-loading",
     [](Tour& t) {
         // Set before openSales, which both signs in and navigates.
         t.sim().delayNext("^/connector/api/sell$", 4000);
         openSales(t, false);
     },
     [](Tour& t) {
         VDR_WAIT_TRUE_T(salesScreen(t) && salesScreen(t)->rows().rowCount() > 0, kWait);
     }},
    {"81-sales-list",
     [](Tour& t) {
         openSales(t);
     }},
    {"82-sales-empty",
     [](Tour& t) {
         SalesScreen* s = openSales(t);
         ASSERT_TRUE(s);
         s->setSearch(QStringLiteral("sin coincidencias"));
         t.settle();
     }},
    {"83-sales-error",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         // Every list read fails (past the client's own retries) until the tour clears the faults.
         t.sim().failNext("^/connector/api/sell", 500, -1);
         t.open("/sales");
         EXPECT_TRUE(QTest::qWaitFor(
             [&t] { return salesScreen(t) && salesScreen(t)->errorState()->isVisible(); }, kWait));
         t.settle();
     }},
    {"84-sales-detail",
     [](Tour& t) {
         SalesScreen* s = openSales(t);
         ASSERT_TRUE(s);
         s->openDetail(0);
         // The emptiness test comes first because lines()[0] needs a line. A line counts as ready
         // once it is resolved, which happens after the detail opens.
         VDR_WAIT_TRUE_T(!s->detail()->lines().empty() && s->detail()->lines()[0].resolved, kWait);
         t.settle(500);
     }},
    {"85-sales-payment",
     [](Tour& t) {
         SalesScreen* s = openSales(t);
         ASSERT_TRUE(s);
         s->pay(firstPayable(s));
         // The balance has no value until it has been read, so the amount is typed only after it
         // is there.
         VDR_WAIT_TRUE_T(s->payment()->balance().has_value(), kWait);
         s->payment()->setAmount(QStringLiteral("25"));
         t.settle();
     }},
    {"86-sales-payment-unknown-balance",
     [](Tour& t) {
         SalesScreen* s = openSales(t);
         ASSERT_TRUE(s);
         // Limited to GET, so reading a sale's payments fails while posting one would not.
         t.sim().failNext("^/connector/api/transaction/[0-9]+/payment$", 500, 5, nullptr, "GET");
         s->pay(firstPayable(s));
         // A fixed pause, since the balance is not going to arrive and there is no value to wait
         // for.
         t.settle(800);
     }},
    {"87-sales-narrow",
     [](Tour& t) {
         // Narrowed before opening, so the list is laid out at this width from the start.
         t.app().resize(900, 700);
         openSales(t);
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Sales, ScreenTour, ::testing::ValuesIn(kSalesShots), shotName);
