/*
 * Clicks through the suspended-sales button and its dialog against a scripted HTTP server,
 * checking rows, placeholders, empty text and the badge count. The server callback reads the
 * fixture's sales, delayMs and down at each request, so a test shapes the next reply by assigning
 * them before it clicks. Loaded lists live in the shared query client under a key for each
 * location, and loads() counts the requests that arrived, which tells a cached list from a new
 * read. The fixture stores a session and hydrates it before it builds the button, then tears down
 * the widgets before the client.
 */
#include "components/ui/action_list.h"
#include "components/ui/modal.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>
#include <array>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The records mix forms on purpose: totals as text or number, is_suspend as 1, "1" or 0, dates
// with "T" or a space. Sale 40 has neither contact nor sell_lines, and sale 39 is not suspended,
// so three records must give two rows.
const QByteArray kTwoSales = R"({"data":[
  {"id":41,"transaction_date":"2024-05-03T14:25:59","final_total":"1234.5","is_suspend":1,
   "contact":{"id":5,"name":"Tienda La Esquina"},"sell_lines":[{"variation_id":1},{"variation_id":2}]},
  {"id":40,"transaction_date":"2024-05-03 09:05:00","final_total":12,"is_suspend":"1"},
  {"id":39,"transaction_date":"2024-05-02 18:00:00","final_total":"3","is_suspend":0}]})";

struct HeldSalesTest : ::testing::Test {
    // Declared before server because its callback reads these three through this; members are
    // destroyed in reverse order, so they outlive the server.
    QByteArray sales = kTwoSales;
    int delayMs = 0;
    bool down = false;
    // The prefix match ignores the query string. The delay and the dropped connection apply to the
    // 404 reply as well.
    ScriptedServer server{[this](const RecordedRequest& r) {
        ScriptedReply reply = r.target.startsWith("/connector/api/sell") ? ScriptedReply::json(200, sales)
                                                                         : ScriptedReply::json(404, "{}");
        reply.delayMs = delayMs;
        reply.closeWithoutAnswer = down;
        return reply;
    }};
    std::unique_ptr<TestClient> client;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child, so it is gone once TearDown resets window.
    HeldSalesButton* button = nullptr;
    std::vector<Sell> retrieved;

    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        // A shared setting: failed loads retry after 1 ms here, and TearDown puts the defaults
        // back.
        timings().retryBackoffMs = 1;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        // Each write is awaited, so token, tenant and user are all stored before hydrate() runs.
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", 4}, {"name", "Ana"}, {"role", "Cajero"}}));
        awaitTask(useAuth().hydrate());
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        // Location 3 comes back as location_id in the request and in heldSalesKey(3).
        button = new HeldSalesButton(3, window.get());
        button->move(20, 20);
        QObject::connect(button, &HeldSalesButton::retrieve,
                         [this](const Sell& s) { retrieved.push_back(s); });
        window->show();
    }
    void TearDown() override {
        // The window goes first and takes button and dialog with it, so no widget is left using
        // the client while it settles and is released.
        window.reset();
        settleClient();
        client.reset();
        timings() = Timings{};
        ui::setAnimationsEnabled(true);
    }

    HeldSalesDialog& dialog() { return *button->dialog(); }
    // Counts requests received, including those the server then drops without an answer.
    int loads() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.target.startsWith("/connector/api/sell");
        return n;
    }
    // isVisible() is also false when a parent is hidden, so parts of a closed dialog count as not
    // shown.
    static bool shown(QWidget* w) { return w && w->isVisible(); }
    // A visible list without rows does not count as listed.
    bool listed() { return shown(dialog().list()) && dialog().list()->model()->rowCount() > 0; }
    void close() {
        QTest::mouseClick(dialog().panel()->findChild<QPushButton*>(QStringLiteral("modalClose")),
                          Qt::LeftButton);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(dialog().isOpen());
    }
};

} // namespace

TEST_F(HeldSalesTest, RowsShowCustomerDateLinesAndTotalAndCobrarHandsTheSaleOver) {
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas")); // no badge before a first load
    EXPECT_EQ(loads(), 0); // nothing is read while the dialog is closed

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(dialog().isOpen());
    EXPECT_EQ(dialog().panel()->accessibleName(), QStringLiteral("Ventas suspendidas"));
    // The dialog opens within the click, but the rows arrive with the reply, hence the wait.
    VDR_WAIT_TRUE(listed());
    const QUrlQuery query(QUrl(QString::fromUtf8(server.requests().back().target)).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("location_id")), QStringLiteral("3"));

    QAbstractItemModel* rows = dialog().list()->model();
    ASSERT_EQ(rows->rowCount(), 2); // only the suspended drafts
    using Row = std::array<QString, 3>;
    // The row's title is the default display role; the other two texts have roles of their own.
    auto row = [rows](int i) {
        const QModelIndex at = rows->index(i, 0);
        return Row{at.data().toString(), at.data(ui::ActionListRole::Subtitle).toString(),
                   at.data(ui::ActionListRole::Trailing).toString()};
    };
    // "1234.5" gains grouping and two decimals, the "T" and the seconds are dropped, and two
    // sell_lines give "2 productos".
    EXPECT_EQ(row(0), (Row{"Tienda La Esquina · #41", "2024-05-03 14:25 · 2 productos", "Q 1,234.50"}));
    // Without a contact the name falls back to "Cliente", and without sell_lines the count is 0.
    EXPECT_EQ(row(1), (Row{"Cliente · #40", "2024-05-03 09:05 · 0 productos", "Q 12.00"}));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas 2"));
    EXPECT_EQ(button->count(), 2);

    // "Cobrar" is a real button of each row, for the pointer and for the accessibility layer.
    auto* list = dialog().list();
    QAccessibleInterface* second = list->accessibleRow(1);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->childCount(), 1);
    QAccessibleInterface* cobrar = second->child(0);
    EXPECT_EQ(cobrar->text(QAccessible::Name), QStringLiteral("Cobrar"));
    EXPECT_EQ(cobrar->role(), QAccessible::Button);
    cobrar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // No wait comes before this, so the signal and the closing must both happen within the press.
    ASSERT_EQ(retrieved.size(), 1u);
    EXPECT_EQ(retrieved[0].id(), 40);
    EXPECT_FALSE(dialog().isOpen());

    QTest::mouseClick(button, Qt::LeftButton);
    VDR_WAIT_TRUE(listed());
    // The pointer route: a click at the centre of the first action of row 0, which is sale 41.
    QTest::mouseClick(dialog().list()->viewport(), Qt::LeftButton, {},
                      dialog().list()->actionRect(0, 0).center());
    ASSERT_EQ(retrieved.size(), 2u);
    EXPECT_EQ(retrieved[1].id(), 41);
}

TEST_F(HeldSalesTest, EveryPressReloadsAndAReloadKeepsTheListShown) {
    // The delay holds the reply back long enough to look at the state during loading.
    delayMs = 300;
    QTest::mouseClick(button, Qt::LeftButton);
    // The first load: placeholders, no list.
    ASSERT_TRUE(shown(dialog().skeletons()));
    EXPECT_EQ(dialog().skeletons()->findChildren<ui::Skeleton*>().size(), 3);
    EXPECT_FALSE(shown(dialog().emptyState()));
    VDR_WAIT_TRUE(listed());
    EXPECT_FALSE(shown(dialog().skeletons()));
    close();

    // Fresh or not, the next press asks again; meanwhile the known list stays.
    sales =
        R"({"data":[{"id":41,"transaction_date":"2024-05-03 14:25:59","final_total":"5","is_suspend":1}]})";
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked right after the click, while the new reply is still 300 ms away, so these are the
    // old rows.
    EXPECT_TRUE(listed());
    EXPECT_FALSE(shown(dialog().skeletons()));
    VDR_WAIT_EQ(loads(), 2);
    // Waits for the row count to fall from 2 to 1; listed() would already hold with the old rows.
    VDR_WAIT_EQ(dialog().list()->model()->rowCount(), 1);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas 1"));
    close();

    // A closed dialog reads nothing, even when the list is marked stale.
    queryClient().invalidate(QueryKey{"held-sales"});
    // Longer than the 300 ms reply delay, so a reload set off by the invalidation would have been
    // counted.
    QTest::qWait(400);
    EXPECT_EQ(loads(), 2);
}

TEST_F(HeldSalesTest, NothingLoadedOrAnEmptyListShowsTheEmptyText) {
    struct Case {
        const char* name;
        bool down;
        QByteArray body;
    } cases[] = {
        {"server unreachable, nothing known", true, kTwoSales},
        {"no suspended sale", false,
         R"({"data":[{"id":1,"transaction_date":"x","final_total":1,"is_suspend":0}]})"},
    };
    // The order matters: the unreachable case must run first, while no list has been loaded for
    // location 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        down = c.down;
        sales = c.body;
        QTest::mouseClick(button, Qt::LeftButton);
        VDR_WAIT_TRUE(shown(dialog().emptyState()));
        EXPECT_FALSE(shown(dialog().list()));
        EXPECT_FALSE(shown(dialog().skeletons()));
        bool found = false;
        for (QLabel* label : dialog().emptyState()->findChildren<QLabel*>())
            found |= label->text() == QStringLiteral("No hay ventas suspendidas en esta sucursal.");
        EXPECT_TRUE(found);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas")); // no badge for none
        close();
    }

    // A failed reload keeps the list known before, without a message.
    down = false;
    sales = kTwoSales;
    QTest::mouseClick(button, Qt::LeftButton);
    VDR_WAIT_TRUE(listed());
    close();
    down = true;
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits for the fetch to end, since listed() is true all along and would not show that the
    // failure left the list alone.
    VDR_WAIT_TRUE(!queryClient().state(heldSalesKey(3))->isFetching);
    EXPECT_TRUE(listed());
    EXPECT_FALSE(shown(dialog().emptyState()));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas 2"));
}

TEST_F(HeldSalesTest, ABadgeRestoredFromTheLastRunShowsBeforeAnyPress) {
    // Fills the cache directly for location 7, before its button exists, so the badge must come
    // from the cache with no request.
    queryClient().setQueryData(heldSalesKey(7), json::array{json::object{{"id", 1}}, json::object{{"id", 2}},
                                                            json::object{{"id", 3}}});
    // Lives on the stack although window is its parent: it is destroyed at the end of the test,
    // before TearDown deletes the window.
    HeldSalesButton other(7, window.get());
    EXPECT_EQ(other.accessibleName(), QStringLiteral("Suspendidas 3"));
    EXPECT_EQ(loads(), 0);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Suspendidas")); // another location's list
}

TEST_F(HeldSalesTest, AnAmountBeyondAnyTillDoesNotBringTheListDown) {
    sales = R"({"data":[{"id":41,"transaction_date":"2024-05-03 14:25:59","final_total":1e15,"is_suspend":1},
                        {"id":42,"transaction_date":"2024-05-03 14:26:00","final_total":"7.5","is_suspend":1}]})";
    QTest::mouseClick(button, Qt::LeftButton);
    VDR_WAIT_TRUE(listed());
    // repaint() paints at once, so the row with the huge amount is really drawn inside this test.
    dialog().list()->viewport()->repaint();
    QAbstractItemModel* rows = dialog().list()->model();
    // Only the total of 1e15 becomes a dash; the row stays, and its neighbour with 7.5 is
    // formatted as usual.
    EXPECT_EQ(rows->index(0, 0).data(ui::ActionListRole::Trailing).toString(), QStringLiteral("—"));
    EXPECT_EQ(rows->index(1, 0).data(ui::ActionListRole::Trailing).toString(), QStringLiteral("Q 7.50"));
}
