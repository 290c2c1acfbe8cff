/*
 * Runs the dashboard screen against a scripted HTTP server and checks its figures, its panel for
 * each kind of user, and what it shows when reads fail. The server handler looks at the fixture's
 * body, status and connection members on each request, so a test changes the next answer by
 * assigning a member. A test normally calls session() to store an identity, then open(), and then
 * waits, because answers arrive while the event loop runs. Cached data belongs to the client and
 * outlives a screen, which lets later screens in a test start from earlier figures. Two tests host
 * the screen in the full application or its shell, and one checks the low stock card alone.
 */
#include "app/app.h"
#include "components/shell/app_shell.h"
#include "components/ui/button.h"
#include "components/ui/error_state.h"
#include "components/ui/theme.h"
#include "core/modules/registry.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/dashboard_widgets.h"
#include "host/app_identity.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/offline_db.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/fit_check.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Builds one sale as JSON, dated relative to the local day so that it stays inside the seven-day
// window whenever the test runs. The total is sent as a quoted string: saleAt(-1, "50.5") gives
// final_total "50.5" at 10:00 yesterday.
QByteArray saleAt(int dayOffset, const char* total) {
    return R"({"id":1,"final_total":")" + QByteArray(total) + R"(","transaction_date":")" +
           iso(localToday().addDays(dayOffset)).toUtf8() + R"( 10:00:00"})";
}

// Member order matters. The bodies and flags come before the server, whose handler reads them
// through this, so they are built before it and destroyed after it. The client comes last because
// it needs the server's origin.
struct DashboardTest : ::testing::Test {
    // Two sales yesterday and none today: 200 + 50.5 gives the 250.50 expected for the week, while
    // today's figure is 0.00.
    QByteArray weekBody = "{\"data\":[" + saleAt(-1, "200") + "," + saleAt(-1, "50.5") + "]}";
    // A value other than 200 replaces the week's sales with a refusal body sent under that status.
    // The other routes are not affected.
    int weekStatus = 200;
    bool down = false;
    // Stock arrives as an integer, a quoted integer, a quoted decimal and a plain decimal, so the
    // parsing of each form is covered. Arroz has a million units but counts as low because its own
    // alert quantity is two million. Café, with 30 units and no alert quantity, is the one product
    // the card is expected to leave out.
    QByteArray stockBody =
        R"({"data":[{"product":"Agua pura 600 ml","sku":"AG-600","stock":0,"total_sold":4,"unit":"Unidad"},
                                       {"product":"Galletas","sku":"GA-1","stock":"3","total_sold":2,"unit":"Paquete"},
                                       {"product":"Café","sku":"CF-1","stock":30,"total_sold":2},
                                       {"product":"Arroz","sku":"AR-1","stock":"1000000.00","alert_quantity":2000000,"total_sold":9,"unit":"Libra"},
                                       {"product":"Frijol","sku":"FR-1","stock":2.5,"total_sold":1,"unit":"Libra"}]})";
    // The order of the branches matters: three of them match the same sell path, so the two that
    // look for a query parameter must come before the plain prefix, which would otherwise answer
    // them with an empty list. An unknown path gets a 404.
    ScriptedServer server{[this](const RecordedRequest& r) {
        ScriptedReply reply;
        const QByteArray t = r.target;
        if (t.startsWith("/connector/api/sell") && t.contains("order_by_date"))
            reply =
                ScriptedReply::json(weekStatus, weekStatus == 200 ? weekBody : R"({"message":"Prohibido"})");
        else if (t.startsWith("/connector/api/sell") && t.contains("payment_status=due"))
            reply = ScriptedReply::json(
                200, R"({"data":[{"id":9,"final_total":"75","transaction_date":"2020-01-01 00:00:00"}]})");
        else if (t.startsWith("/connector/api/sell"))
            reply = ScriptedReply::json(200, R"({"data":[]})");
        else if (t.startsWith("/connector/api/product-stock-report"))
            reply = ScriptedReply::json(200, stockBody);
        else if (t.startsWith("/connector/api/purchase"))
            reply = ScriptedReply::json(
                200,
                R"({"data":[{"id":3,"final_total":"40","payment_status":"due","transaction_date":"2020-01-01"}]})");
        else if (t.startsWith("/connector/api/profit-loss-report"))
            reply = ScriptedReply::json(200, R"({"data":{"net_profit":"1500"}})");
        else
            reply = ScriptedReply::json(404, "{}");
        // Set after the route is chosen, so an outage hits every path alike: the connection closes
        // and the prepared reply is not delivered.
        reply.closeWithoutAnswer = down;
        return reply;
    }};
    std::unique_ptr<TestClient> client;

    // Animations are turned off and the retry pause is cut to 1 ms so that waits stay short. These
    // settings are global, which is why TearDown puts them back. The refreshers are emptied once
    // the client exists, and restartLater() does the same for its new client.
    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        timings().retryBackoffMs = 1;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
    }
    // Pending work is settled while the client still exists, and the client goes afterwards. The
    // timings, the clock and the animations are then reset, or a shifted clock from one test would
    // leak into the next.
    void TearDown() override {
        settleClient();
        client.reset();
        timings() = Timings{};
        clock::setForTesting({});
        ui::setAnimationsEnabled(true);
    }

    // Signs a user in without a login request: the identity is written to the secure store and
    // then hydrated into the auth state, so hydrate() has to come last. Calling it again replaces
    // the user, even under an open screen. The defaults describe user 4, Ana María, in tenant
    // "demo".
    void session(const char* role, json::array permissions, const char* symbol = "Q", int userId = 4,
                 const char* name = "Ana María") {
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", userId}, {"name", name}, {"role", role}}));
        awaitTask(secureStore().set(STORE_KEYS.business,
                                    json::value{{"name", "Tienda"}, {"currency_symbol", symbol}}));
        awaitTask(secureStore().write(settings::permissions, json::value(std::move(permissions))));
        awaitTask(useAuth().hydrate());
    }

    // The caller owns the screen, so leaving the scope closes it. It must be shown, because Qt
    // reports the children of a hidden window as not visible and loaded() would then stay false.
    std::unique_ptr<DashboardScreen> open() {
        auto screen = std::make_unique<DashboardScreen>();
        screen->resize(1100, 900);
        screen->show();
        return screen;
    }

    // The program started again on the same folders, `laterMs` after the last run saved its cache.
    void restartLater(qint64 laterMs) {
        // The cache is saved and pending work settled while the old client is still in place. The
        // new client is built from the old one, so the old one can be released only after that.
        saveQueryCache(queryClient());
        settleClient();
        auto next = std::make_unique<TestClient>(*client, true);
        client.reset();
        client = std::move(next);
        useAuth().setRefreshers({});
        // Counted from the real time, not from a clock set by an earlier call, so shifts do not
        // add up: 23 hours followed by 2 hours leaves the clock 2 hours ahead, not 25. The clock
        // then stands still at that moment.
        const qint64 at = QDateTime::currentMSecsSinceEpoch() + laterMs;
        clock::setForTesting([at] { return at; });
        // Read back after the clock has moved, so the restored figures are seen at their later
        // age.
        hydrateQueryCache(queryClient());
    }

    // Can be polled at any time: a label that the current panel lacks gives a null card and so
    // false, not a crash. The label is decoded as UTF-8 because several contain accents.
    static bool loaded(DashboardScreen& s, const char* card) {
        return s.card(QString::fromUtf8(card)) && !s.card(QString::fromUtf8(card))->isLoading() &&
               s.card(QString::fromUtf8(card))->isVisible();
    }
};

} // namespace

// A cashier with no permissions gets two cards about his own sales. The "$" symbol, unlike the
// default "Q", shows that amounts use the currency of the stored business.
TEST_F(DashboardTest, CashierGetsHisSalesAndTheLowStockList) {
    session("Cajero", {}, "$");
    auto screen = open();
    EXPECT_FALSE(screen->isManagerPanel());
    // The greeting takes just the first word of "Ana María". Its opening words are left out of the
    // check.
    EXPECT_TRUE(screen->greeting().endsWith(QStringLiteral(", Ana.")));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("dashboardSubtitle"))->text(),
              QStringLiteral("Listo para vender."));
    EXPECT_EQ(screen->cardLabels(), (QStringList{"Mis ventas de hoy", "Mis ventas (7 días)"}));
    EXPECT_TRUE(screen->card(QStringLiteral("Mis ventas de hoy"))->isLoading()); // placeholders first
    VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
    // Both sales are dated yesterday, so they count for the week (200 + 50.5) and leave today at
    // zero.
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("$ 250.50"));
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas de hoy"))->value(), QStringLiteral("$ 0.00"));
    EXPECT_TRUE(
        screen->card(QStringLiteral("Mis ventas de hoy"))->badgeText().isEmpty()); // no comparison here
    using Row = std::pair<QString, QString>;
    // Rows run from the lowest stock up: 0, 2.5, 3, 1000000. Zero is shown as a word instead of a
    // quantity, and "1000000.00" loses its empty decimals.
    EXPECT_EQ(screen->lowStock()->shownRows(), (std::vector<Row>{{"Agua pura 600 ml", "Agotado"},
                                                                 {"Frijol", "2.5 Libra"},
                                                                 {"Galletas", "3 Paquete"},
                                                                 {"Arroz", "1000000 Libra"}}));
    EXPECT_FALSE(screen->showsOfflinePill());
    // Only the cashier's reads went out.
    for (const RecordedRequest& r : server.requests())
        EXPECT_FALSE(r.target.contains("payment_status=due") ||
                     r.target.startsWith("/connector/api/purchase") ||
                     r.target.startsWith("/connector/api/profit-loss-report"))
            << r.target.toStdString();
}

// The "dashboard.data" permission is enough to open the manager panel for a role that is not the
// administrator, but the card list must then lack the net profit.
TEST_F(DashboardTest, BusinessDataWithoutProfitGetsTheManagerPanelWithoutNetProfit) {
    // Set before the screen opens, because the low stock read goes out with the first load. An
    // empty list makes the card show its empty text.
    stockBody = R"({"data":[]})";
    session("Supervisor", {"dashboard.data"});
    auto screen = open();
    EXPECT_TRUE(screen->isManagerPanel());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("dashboardSubtitle"))->text(),
              QStringLiteral("El pulso de tu negocio hoy."));
    EXPECT_EQ(screen->cardLabels(), (QStringList{"Ventas de hoy", "Últimos 7 días", "Ticket promedio (hoy)",
                                                 "Cobros hoy y mañana", "Pagos hoy y mañana"}));
    VDR_WAIT_TRUE(loaded(*screen, "Últimos 7 días"));
    KpiCard* today = screen->card(QStringLiteral("Ventas de hoy"));
    EXPECT_EQ(today->value(), QStringLiteral("Q 0.00"));
    // Today is compared with yesterday: falling from 250.50 to 0 is a drop of 100%, and a drop in
    // sales is marked as bad.
    EXPECT_EQ(today->badgeText(), QStringLiteral("-100.0%")); // nothing today, something yesterday
    EXPECT_FALSE(today->badgeIsGood());
    // The scripted sales all lie within the last seven days, so there is nothing earlier to
    // compare with and the rise is shown as 100%.
    EXPECT_EQ(screen->card(QStringLiteral("Últimos 7 días"))->badgeText(), QStringLiteral("+100.0%"));
    // With no sales today the average has a zero divisor, and the card must still show a plain
    // zero.
    EXPECT_EQ(screen->card(QStringLiteral("Ticket promedio (hoy)"))->value(), QStringLiteral("Q 0.00"));
    // The unpaid sale is dated 2020, so this total has to include debts that are long overdue. The
    // same holds for the unpaid purchase of 40 below.
    EXPECT_EQ(screen->card(QStringLiteral("Cobros hoy y mañana"))->value(), QStringLiteral("Q 75.00"));
    EXPECT_EQ(screen->card(QStringLiteral("Pagos hoy y mañana"))->value(), QStringLiteral("Q 40.00"));
    EXPECT_TRUE(screen->lowStock()->showsEmptyText());

    SalesTrendChart* chart = screen->trend()->chart();
    // Stops the test here if the count is wrong, since index 5 is read next. The points run from
    // oldest to newest, so 6 is today and 5 is yesterday.
    ASSERT_EQ(chart->points().size(), 7u);
    // The tooltip rounds to whole units: 250.50 becomes 251.
    EXPECT_EQ(chart->tooltipFor(5), chart->points()[5].label + QStringLiteral("\nVentas: Q 251"));
    // The pointer goes to the place the chart itself reports for the point, so the check does not
    // depend on the chart's size.
    QTest::mouseMove(chart, chart->pointPosition(5).toPoint());
    VDR_WAIT_EQ(chart->hovered(), 5);
}

// The administrator role opens the whole manager panel with an empty permission list.
TEST_F(DashboardTest, AdministratorSeesNetProfitAndAPermissionChangeSwitchesPanels) {
    session("Administrador", {});
    auto screen = open();
    EXPECT_TRUE(screen->isManagerPanel());
    VDR_WAIT_TRUE(loaded(*screen, "Ganancia neta (mes)"));
    EXPECT_EQ(screen->card(QStringLiteral("Ganancia neta (mes)"))->value(), QStringLiteral("Q 1,500.00"));

    // The screen stays open while the user changes. The panel must already have switched when
    // session() returns, and the cashier's figures then load into it.
    session("Cajero", {});
    EXPECT_FALSE(screen->isManagerPanel());
    VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
}

// Covers both kinds of failure: a first load with nothing to show, which brings up the error card,
// and a later one that must leave the loaded figures alone.
TEST_F(DashboardTest, FailedLoadShowsTheErrorCardAndRetries) {
    weekStatus = 403;
    session("Cajero", {});
    auto screen = open();
    VDR_WAIT_TRUE(screen->errorCard() && screen->errorCard()->isVisible());
    // The server's own text is "Prohibido", so this message is the one the screen chooses for a
    // 403.
    EXPECT_EQ(screen->errorCard()->message(),
              QStringLiteral("Tu usuario no tiene permiso para ver estos datos."));
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("operatorPanel"))->isVisible());
    EXPECT_FALSE(screen->greeting().isEmpty()); // the greeting stays

    // The handler reads the status on the next request, so the click on retry gets the sales
    // without a new screen.
    weekStatus = 200;
    QTest::mouseClick(screen->errorCard()->retryButton(), Qt::LeftButton);
    VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
    EXPECT_FALSE(screen->errorCard()->isVisible());

    // A later failure keeps the figures on screen.
    weekStatus = 500;
    // The wait below lasts until the refetch has given up, retries included. Checking earlier
    // would prove nothing about how the failure is handled.
    screen->query()->refetch();
    VDR_WAIT_TRUE(!screen->query()->isFetching());
    EXPECT_FALSE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 250.50"));
}

// Goes through three stages under one client: offline with nothing saved, online so that a copy is
// saved, and offline again with that copy at hand.
TEST_F(DashboardTest, OfflineUsesTheSnapshotOrSaysThereIsNone) {
    session("Cajero", {});
    down = true;
    {
        auto screen = open();
        // Given a longer limit because the error appears only after the failed attempts are over.
        VDR_WAIT_TRUE_T(screen->errorCard() && screen->errorCard()->isVisible(), 10000);
        EXPECT_EQ(screen->errorCard()->message(),
                  QStringLiteral("Sin conexión y aún no hay datos guardados para mostrar."));
    }
    down = false;
    {
        auto screen = open();
        VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
        EXPECT_FALSE(screen->showsOfflinePill());
        // The owner repeats what session() stored: tenant "demo", this server and user 4. A
        // snapshot saved under another owner would not be found here.
        EXPECT_TRUE(awaitTask(offlineDb().read(QStringLiteral("dashboard-op"),
                                               SnapshotOwner{QStringLiteral("demo"), server.origin(), 4}))
                        .has_value());
    }
    down = true;
    auto screen = open();
    VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)")); // the figures held in the cache
    // Cached figures alone do not show that the server is gone. The refetch fails, and the pill
    // has to appear while the 250.50 stays in place.
    screen->query()->refetch();
    VDR_WAIT_TRUE_T(screen->showsOfflinePill(), 10000);
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 250.50"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("dashboardOfflinePill"))->text(),
              QStringLiteral("Sin conexión · datos guardados"));
}

TEST_F(DashboardTest, TheNextCashierNeverSeesThePreviousOnesSales) {
    session("Cajero", {});
    {
        auto screen = open();
        VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
        EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 250.50"));
    }
    // Luis signs in at the same business while the server is down: Ana's figures, in memory or
    // saved, are not his.
    session("Cajero", {}, "Q", 5, "Luis");
    down = true;
    auto screen = open();
    EXPECT_TRUE(screen->greeting().endsWith(QStringLiteral(", Luis.")));
    // A loading card, not 250.50, shows that the figures cached in memory were not reused. The
    // error message below shows the same for the saved snapshot.
    EXPECT_TRUE(screen->card(QStringLiteral("Mis ventas (7 días)"))->isLoading());
    VDR_WAIT_TRUE_T(screen->errorCard() && screen->errorCard()->isVisible(), 10000);
    EXPECT_EQ(screen->errorCard()->message(),
              QStringLiteral("Sin conexión y aún no hay datos guardados para mostrar."));

    down = false;
    // One sale today makes the week and today agree on 12.00, so any part of the earlier 250.50
    // would show up in the sum.
    weekBody = "{\"data\":[" + saleAt(0, "12") + "]}";
    QTest::mouseClick(screen->errorCard()->retryButton(), Qt::LeftButton);
    VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 12.00"));
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas de hoy"))->value(), QStringLiteral("Q 12.00"));
}

// Follows one set of figures through two restarts, first with the server unreachable and then with
// it back.
TEST_F(DashboardTest, FiguresFromTheLastRunShowThePillAndTheirAgeUntilAnAnswerConfirmsThem) {
    session("Cajero", {});
    {
        auto screen = open();
        VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
    }
    const qint64 hour = 3'600'000;
    // The block above has closed its screen by now, so no screen is left using the client that is
    // replaced here.
    restartLater(23 * hour);
    // Signs in as the same user 4, so the saved figures still belong to the person at the screen.
    session("Cajero", {});
    down = true;
    {
        // Painted at once from the saved copy, but marked as saved data with its age.
        auto screen = open();
        VDR_WAIT_TRUE(loaded(*screen, "Mis ventas (7 días)"));
        EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 250.50"));
        EXPECT_TRUE(screen->showsOfflinePill());
        // The clock stands 23 hours after the save plus the moments the test took, and the age is
        // shown in whole hours.
        EXPECT_EQ(screen->dataAgeText(), QStringLiteral("Guardados hace 23 h"));
        // The server still cannot be reached: the snapshot keeps the pill and the age.
        VDR_WAIT_TRUE_T(!screen->query()->isFetching(), 10000);
        EXPECT_TRUE(screen->showsOfflinePill());
        EXPECT_EQ(screen->dataAgeText(), QStringLiteral("Guardados hace 23 h"));
    }
    down = false;
    restartLater(2 * hour);
    session("Cajero", {});
    auto screen = open();
    // The server answers again, yet the pill must show at first, because the figures on screen
    // still come from the saved copy.
    EXPECT_TRUE(screen->showsOfflinePill());
    // The first answer of this run confirms the figures.
    VDR_WAIT_TRUE(!screen->showsOfflinePill());
    EXPECT_EQ(screen->dataAgeText(), QString());
    EXPECT_EQ(screen->card(QStringLiteral("Mis ventas (7 días)"))->value(), QStringLiteral("Q 250.50"));
}

// Signing out must not set off new dashboard reads while the session is being taken down. It runs
// in the full application because the logout button belongs to the shell.
TEST_F(DashboardTest, SigningOutFromTheManagerPanelSendsOnlyTheLogout) {
    session("Administrador", {});
    ModuleRegistry registry;
    AppModule module;
    module.id = QStringLiteral("dashboard");
    module.title = QStringLiteral("Inicio");
    module.icon = QStringLiteral("view-dashboard");
    module.path = QStringLiteral("/dashboard");
    module.component = [] {
        return new DashboardScreen();
    };
    registry.registerModule(module);
    App app(registry);
    app.resize(1280, 800);
    app.show();
    VDR_WAIT_TRUE(app.shell() && app.shell()->isVisible());
    auto* screen = qobject_cast<DashboardScreen*>(app.shell()->currentScreen());
    ASSERT_TRUE(screen);
    // The first load has to finish before the request list is cleared, or its reads would be
    // counted as part of the logout.
    VDR_WAIT_TRUE(loaded(*screen, "Ganancia neta (mes)"));

    server.clearRequests();
    QTest::mouseClick(app.shell()->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    VDR_WAIT_TRUE(app.loginScreen() && app.loginScreen()->isVisible());
    VDR_WAIT_TRUE(!app.shell());
    QTest::qWait(100); // proving an absence: a stray read would have reached the server by now
    // Stops the test unless there is exactly one request, which also makes the index below valid.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, QByteArray("/api/pos/auth/logout"));
}

// Works on the card directly, so it needs the theme but no server or session. Two rows share
// product and SKU and differ by branch, while the third has no branch.
TEST(LowStockCard, AProductLowAtTwoBranchesNamesTheBranchOnEachRow) {
    ui::installTheme(*qApp);
    LowStock card;
    card.setRows({ProductStockRow(json::object{
                      {"product", "Agua pura"}, {"sku", "AG-1"}, {"stock", 0}, {"location_name", "Centro"}}),
                  ProductStockRow(json::object{
                      {"product", "Agua pura"}, {"sku", "AG-1"}, {"stock", 2}, {"location_name", "Zona 10"}}),
                  ProductStockRow(json::object{{"product", "Pan"}, {"sku", "PA-1"}, {"stock", 1}})});
    QStringList branches;
    for (QLabel* label : card.findChildren<QLabel*>(QStringLiteral("lowStockBranch")))
        branches << label->text();
    EXPECT_EQ(branches, (QStringList{"Centro", "Zona 10"})); // a row without a branch shows none
}

// At the window's minimum size the manager panel wraps its cards: every figure, caption and pill
// is whole, and nothing needs sideways scrolling.
TEST_F(DashboardTest, ManagerPanelFitsTheWindowsMinimumSize) {
    stockBody = R"({"data":[{"product":"Agua pura purificada en botella de 600 ml","sku":"AG-600","stock":0,
                  "total_sold":4,"location_name":"Centro"}]})";
    // Large amounts make the figures wide: the week adds up to 1313131.55 + 999999.99 =
    // 2313131.54.
    weekBody = "{\"data\":[" + saleAt(0, "1313131.55") + "," + saleAt(-1, "999999.99") + "]}";
    session("Administrador", {});
    ModuleRegistry registry;
    AppModule dashboard;
    dashboard.id = QStringLiteral("dashboard");
    dashboard.title = QStringLiteral("Inicio");
    dashboard.path = QStringLiteral("/dashboard");
    dashboard.component = [] {
        return new DashboardScreen;
    };
    registry.registerModule(dashboard);
    // The route is set before the shell is built, so the shell's current screen is expected to be
    // the dashboard when it is read below.
    router().navigate(QStringLiteral("/dashboard"));
    AppShell shell(registry);
    shell.resize(host::kMinimumWindowSize);
    shell.show();
    auto* screen = qobject_cast<DashboardScreen*>(shell.currentScreen());
    ASSERT_TRUE(screen);
    // Texts can be measured only once real figures have replaced the placeholders. The stock list
    // is awaited separately because it has a read of its own.
    VDR_WAIT_TRUE(screen->card(QStringLiteral("Ganancia neta (mes)")) &&
                  !screen->card(QStringLiteral("Últimos 7 días"))->isLoading());
    VDR_WAIT_EQ(screen->lowStock()->shownRows().size(), size_t(1));
    QTest::qWait(50); // the last layout pass
    auto* scroll = shell.findChild<QScrollArea*>(QStringLiteral("shellContent"));
    ASSERT_TRUE(scroll);
    // A scroll bar maximum of 0 means that the content is no wider than the viewport.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(test::cutTexts(screen, scroll->viewport()), QStringList());
}
