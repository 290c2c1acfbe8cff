// The whole client against erp-sim, driven as a person would: sign in, look at the sidebar and the
// dashboard, restart, lose the server and get it back.

#include "app/app.h"
#include "app/bootstrap.h"
#include "components/shell/app_shell.h"
#include "components/shell/sync_badge.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/dashboard_widgets.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/runtime.h"
#include "lib/sync.h"
#include "support/erp_sim_process.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

class SessionShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override {
        m_saved = timings();
        // No periodic probe during a test: what changes the server state is what a person does
        // (a screen's request, a press of the badge), so no background work outlives a test.
        timings().connectivityPollMs = 600000;
        timings().syncPollMs = 600000;
        timings().healthTimeoutMs = 1500;
        timings().requestTimeoutMs = 4000;
        timings().retryBackoffMs = 10;
        timings().queryPersistDelayMs = 50;
        s_sim->reset();
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        client = std::make_unique<TestClient>(s_sim->origin());
        client->useTestOrigin();
    }

    void TearDown() override {
        settle();
        app.reset();
        restarted.reset();
        client.reset();
        clock::setForTesting({});
        clock::setMonotonicForTesting({});
        timings() = m_saved;
        ui::setAnimationsEnabled(true);
    }

    // The program's start on the current client: boot steps, then the root view on screen.
    std::unique_ptr<App> start() {
        bootClient();
        auto root = std::make_unique<App>();
        root->resize(1280, 832);
        root->show();
        return root;
    }

    void signIn(App& root, const char* user, const char* password) {
        VDR_WAIT_TRUE_T(root.loginScreen() && root.loginScreen()->isVisible(), 10000);
        QTest::keyClicks(root.loginScreen()->usernameField(), QString::fromLatin1(user));
        QTest::keyClicks(root.loginScreen()->passwordField(), QString::fromLatin1(password));
        QTest::keyClick(root.loginScreen()->passwordField(), Qt::Key_Return);
        VDR_WAIT_TRUE_T(root.shell() && root.shell()->isVisible(), 10000);
    }

    // Lets requests and database work in flight land before their services go away.
    static void settle() { settleClient(); }

    static DashboardScreen* dashboard(App& root) {
        return root.shell() ? qobject_cast<DashboardScreen*>(root.shell()->currentScreen()) : nullptr;
    }

    static SyncBadge* badge(App& root) {
        for (SyncBadge* b : root.findChildren<SyncBadge*>())
            if (b->isVisible())
                return b;
        return nullptr;
    }

    static std::unique_ptr<ErpSimProcess> s_sim;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<TestClient> restarted;
    std::unique_ptr<App> app;
    Timings m_saved;
};

std::unique_ptr<ErpSimProcess> SessionShell::s_sim;

} // namespace

TEST_F(SessionShell, CashierSeesTheOperatorDashboardAndNoAnalysisGroup) {
    app = start();
    signIn(*app, "cajero", "cajero123");
    AppShell* shell = app->shell();
    EXPECT_EQ(router().path(), QStringLiteral("/dashboard"));
    EXPECT_FALSE(shell->groupCaptions().contains(QStringLiteral("Análisis")));
    const auto ids = shell->sidebarModuleIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), QStringLiteral("dashboard")), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), QStringLiteral("diagnostics")), ids.end());
    for (const AppModule& module : getModules())
        if (!module.permission)
            EXPECT_NE(std::find(ids.begin(), ids.end(), module.id), ids.end()) << module.id.toStdString();

    DashboardScreen* screen = dashboard(*app);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isManagerPanel());
    EXPECT_EQ(screen->cardLabels(), (QStringList{"Mis ventas de hoy", "Mis ventas (7 días)"}));
    VDR_WAIT_TRUE_T(!screen->card(QStringLiteral("Mis ventas (7 días)"))->isLoading(), 15000);
    EXPECT_TRUE(
        screen->card(QStringLiteral("Mis ventas (7 días)"))->value().startsWith(QStringLiteral("Q ")));
    EXPECT_TRUE(screen->greeting().endsWith(QLatin1Char('.')));
    VDR_WAIT_EQ_T(badge(*app)->text(), QStringLiteral("En línea"), 10000);
}

TEST_F(SessionShell, AdministratorSeesTheManagerPanelAndRestartKeepsTheSession) {
    app = start();
    signIn(*app, "admin", "admin123");
    DashboardScreen* screen = dashboard(*app);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isManagerPanel());
    EXPECT_EQ(screen->cardLabels(),
              (QStringList{"Ventas de hoy", "Últimos 7 días", "Ticket promedio (hoy)", "Ganancia neta (mes)",
                           "Cobros hoy y mañana", "Pagos hoy y mañana"}));
    VDR_WAIT_TRUE_T(!screen->card(QStringLiteral("Últimos 7 días"))->isLoading(), 15000);
    EXPECT_EQ(screen->trend()->chart()->points().size(), 7u);
    EXPECT_NE(screen->card(QStringLiteral("Ganancia neta (mes)"))->value(), QString());
    ASSERT_TRUE(waitForSavedQueryCache()); // written after a quiet spell

    // The program is closed and started again on the same device: no sign-in, straight to the shell.
    settle();
    app.reset();
    restarted = std::make_unique<TestClient>(*client, true);
    app = start();
    VDR_WAIT_TRUE_T(app->shell() && app->shell()->isVisible(), 10000);
    EXPECT_FALSE(app->loginScreen());
    EXPECT_EQ(displayName(useAuth().state().user).isEmpty(), false);
    ASSERT_TRUE(dashboard(*app));
    // The last run's figures paint at once.
    EXPECT_FALSE(dashboard(*app)->card(QStringLiteral("Últimos 7 días"))->isLoading());
}

TEST_F(SessionShell, ServerDownShowsTheSnapshotAndComesBack) {
    app = start();
    signIn(*app, "gerente", "gerente123");
    DashboardScreen* screen = dashboard(*app);
    ASSERT_TRUE(screen);
    // The manager's permissions arrive with the background refresh after sign-in.
    VDR_WAIT_TRUE_T(screen->isManagerPanel(), 10000);
    VDR_WAIT_TRUE_T(!screen->card(QStringLiteral("Últimos 7 días"))->isLoading(), 15000);
    const QString week = screen->card(QStringLiteral("Últimos 7 días"))->value();
    VDR_WAIT_EQ_T(badge(*app)->text(), QStringLiteral("En línea"), 10000);

    // The person looks at Diagnóstico; the server goes away; they come back to Inicio later, and
    // the screen's reload finds no server.
    router().navigate(QStringLiteral("/diagnostics"));
    s_sim->down();
    const qint64 later = clock::nowMs() + 6 * 60 * 1000;
    clock::setForTesting([later] { return later; });
    const qint64 laterRun = clock::monotonicMs() + 6 * 60 * 1000; // ages are measured on this one
    clock::setMonotonicForTesting([laterRun] { return laterRun; });
    QTest::mouseClick(app->shell()->findChild<QPushButton*>(QStringLiteral("nav-dashboard")), Qt::LeftButton);
    screen = dashboard(*app);
    ASSERT_TRUE(screen);
    VDR_WAIT_TRUE_T(screen->showsOfflinePill(), 15000);
    VDR_WAIT_EQ_T(badge(*app)->text(), QStringLiteral("Sin servidor · modo offline"), 10000);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("dashboardOfflinePill"))->text(),
              QStringLiteral("Sin conexión · datos guardados"));
    EXPECT_EQ(screen->card(QStringLiteral("Últimos 7 días"))->value(), week);

    // Back up: the badge asks the server when pressed.
    s_sim->up();
    EXPECT_EQ(badge(*app)->toolTip(), QStringLiteral("Estado del servidor y operaciones pendientes"));
    QTest::mouseClick(badge(*app), Qt::LeftButton);
    VDR_WAIT_EQ_T(badge(*app)->text(), QStringLiteral("En línea"), 10000);
}
