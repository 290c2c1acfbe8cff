/*
 * Tests the application's frame: which modules the sidebar offers a user, how paths choose the
 * current screen, when leaving is refused or questioned, and how the root view moves between
 * spinner, login and shell. The fixture runs a scripted server and a test client, and signs users
 * in by writing a session to the secure store and hydrating the auth store, without going through
 * the login form. The shell then follows two shared objects, the auth store and the router, and
 * the tests act on those or on the widgets and read the result from the other side.
 */
#include "app/app.h"
#include "components/shell/app_shell.h"
#include "components/ui/button.h"
#include "components/ui/confirm.h"
#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "lib/auth.h"
#include "lib/leave_guard.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The fourteen modules of the table, each with a plain screen that names itself.
ModuleRegistry fullRegistry() {
    // A null permission means that any signed-in user sees the module. Only "ageing" and "reports"
    // name one, and they are the whole analysis group, so a user without either permission loses
    // the group too.
    struct Row {
        const char* id;
        const char* path;
        ModuleGroup group;
        const char* permission;
    };
    const Row rows[] = {
        {"pos", "/pos", ModuleGroup::Principal, nullptr},
        {"dashboard", "/dashboard", ModuleGroup::Principal, nullptr},
        {"sales", "/sales", ModuleGroup::Operacion, nullptr},
        {"products", "/products", ModuleGroup::Operacion, nullptr},
        {"contacts", "/contacts", ModuleGroup::Operacion, nullptr},
        {"purchases", "/purchases", ModuleGroup::Operacion, nullptr},
        {"stock-transfer", "/stock-transfer", ModuleGroup::Operacion, nullptr},
        {"stock-adjustment", "/stock-adjustment", ModuleGroup::Operacion, nullptr},
        {"expenses", "/expenses", ModuleGroup::Operacion, nullptr},
        {"ageing", "/ageing", ModuleGroup::Analisis, "sell.view"},
        {"reports", "/reports", ModuleGroup::Analisis, "profit_loss_report.view"},
        {"users", "/users", ModuleGroup::Sistema, nullptr},
        {"settings", "/settings", ModuleGroup::Sistema, nullptr},
        {"diagnostics", "/diagnostics", ModuleGroup::Sistema, nullptr},
    };
    ModuleRegistry registry;
    for (const Row& row : rows) {
        AppModule m;
        m.id = QString::fromLatin1(row.id);
        // Title and id are the same here, which lets tests compare a link's accessible name with
        // the module id.
        m.title = m.id;
        m.icon = QStringLiteral("view-dashboard");
        m.path = QString::fromLatin1(row.path);
        m.group = row.group;
        if (row.permission)
            m.permission = QString::fromLatin1(row.permission);
        // Copied for the lambda to hold by value: the screen is created long after this loop and
        // its row are gone.
        const QString id = m.id;
        m.component = [id] {
            auto* label = new QLabel(QStringLiteral("screen:") + id);
            // The name tells tests which module's screen is mounted, for example "screen-sales".
            label->setObjectName(QStringLiteral("screen-") + id);
            return label;
        };
        registry.registerModule(m);
    }
    return registry;
}

// Plays the server's answer to a permission refresh. The list is taken by value so that the
// coroutine owns it, not a reference to the caller's temporary.
QCoro::Task<QStringList> answerPermissions(QStringList list) {
    co_return list;
}

// Each test gets its own server, client and registry. The server knows only the login call and
// answers anything else with an empty object, so the modules and permissions under test come from
// the registry and from signIn().
struct ShellTest : ::testing::Test {
    ScriptedServer server{[](const RecordedRequest& r) {
        if (r.target == "/api/pos/auth/login")
            return ScriptedReply::json(
                200, R"({"token":"t","tenant":"demo","user":{"id":2,"username":"cajero","role":"Cajero"}})");
        return ScriptedReply::json(200, "{}");
    }};
    std::unique_ptr<TestClient> client;
    ModuleRegistry registry = fullRegistry();

    // Animations are switched off because many checks read visibility straight after an action,
    // without waiting.
    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
    }
    void TearDown() override {
        // Pending work is settled while the client still exists; only then is the client
        // destroyed.
        settleClient();
        client.reset();
        ui::setAnimationsEnabled(true);
    }

    // Stores token and user first and hydrates last, since hydrate() takes the session from the
    // store. Calling it again during a test replaces the user while the shell stays open.
    void signIn(json::object user) {
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().write(settings::user, json::value(std::move(user))));
        awaitTask(useAuth().hydrate());
    }

    std::unique_ptr<AppShell> openShell() {
        auto shell = std::make_unique<AppShell>(registry);
        shell->resize(1280, 800);
        shell->show();
        // Waits until the window is really on screen, as isVisible() on its children depends on
        // the window being shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        return shell;
    }

    // Returns null when the module has no link, which is how tests check that a module is hidden.
    QPushButton* link(AppShell& shell, const char* id) {
        return shell.findChild<QPushButton*>(QStringLiteral("nav-") + QLatin1String(id));
    }
};

} // namespace

// Fourteen modules less "ageing" and "reports" leaves twelve. With both gone the analysis group
// has no members, and its caption has to go as well.
TEST_F(ShellTest, CashierSeesTwelveModulesWithoutTheAnalysisGroup) {
    signIn({{"id", 2}, {"username", "cajero"}, {"role", "Cajero"}});
    auto shell = openShell();
    EXPECT_EQ(shell->sidebarModuleIds().size(), 12u);
    EXPECT_EQ(shell->groupCaptions(), (QStringList{"Principal", "Operación", "Sistema"}));
    EXPECT_EQ(link(*shell, "ageing"), nullptr);
    EXPECT_EQ(link(*shell, "reports"), nullptr);
    ASSERT_TRUE(link(*shell, "diagnostics"));
    EXPECT_EQ(link(*shell, "diagnostics")->accessibleName(), QStringLiteral("diagnostics"));
    auto* logout = shell->findChild<QPushButton*>(QStringLiteral("logoutButton"));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->text(), QStringLiteral("Cerrar sesión"));
}

// While a screen holds the path for a write, the sidebar's links do not answer and it says why.
TEST_F(ShellTest, AHeldPathStillsTheLinksAndTheSidebarSaysWhy) {
    signIn({{"id", 2}, {"username", "cajero"}, {"role", "Cajero"}});
    auto shell = openShell();
    auto* note = shell->findChild<QLabel*>(QStringLiteral("navHold"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    // Taken before the hold, to compare with after the attempts to leave.
    const QString here = router().path();
    router().hold(QStringLiteral("Registrando la compra… espera a que termine para salir."));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Registrando la compra… espera a que termine para salir."));
    EXPECT_FALSE(link(*shell, "contacts")->isEnabled());
    EXPECT_FALSE(shell->findChild<QPushButton*>(QStringLiteral("logoutButton"))->isEnabled());
    // Qt ignores click() on a disabled button. The navigate() call that follows goes past the
    // buttons and shows that the router itself refuses to move during a hold.
    link(*shell, "contacts")->click();
    router().navigate(QStringLiteral("/contacts"));
    EXPECT_EQ(router().path(), here);

    router().release();
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(link(*shell, "contacts")->isEnabled());
    EXPECT_TRUE(shell->findChild<QPushButton*>(QStringLiteral("logoutButton"))->isEnabled());
    link(*shell, "contacts")->click();
    EXPECT_EQ(router().path(), QStringLiteral("/contacts"));
}

TEST_F(ShellTest, AdministratorSeesAllFourteenAndARefreshAddsModulesAtOnce) {
    // The role is written in capitals and no permissions are given, yet both restricted modules
    // appear: the role alone is enough.
    signIn({{"id", 1}, {"username", "admin"}, {"role", "ADMIN"}});
    auto shell = openShell();
    EXPECT_EQ(shell->sidebarModuleIds().size(), 14u);
    EXPECT_EQ(shell->groupCaptions(), (QStringList{"Principal", "Operación", "Análisis", "Sistema"}));

    // Set before the next signIn(), because hydrating is what triggers the refresh. The granted
    // permission opens "reports" only, so the manager ends with 12 + 1 = 13 modules.
    useAuth().setRefreshers(
        {[] { return answerPermissions({QStringLiteral("profit_loss_report.view")}); }, {}});
    signIn({{"id", 3}, {"username", "gerente"}, {"role", "Gerente"}});
    // The refresh finishes after hydrate() returns, so the new count has to be waited for.
    VDR_WAIT_EQ(shell->sidebarModuleIds().size(), 13u);
    EXPECT_TRUE(link(*shell, "reports"));
    EXPECT_EQ(link(*shell, "ageing"), nullptr);
}

TEST_F(ShellTest, ARefreshThatChangesNothingKeepsTheSidebarLinks) {
    signIn({{"id", 2}, {"username", "cajero"}, {"role", "Cajero"}});
    auto shell = openShell();
    // QPointer turns null when its button is deleted, so it tells a kept link from one rebuilt
    // under the same name.
    QPointer<QPushButton> sales = link(*shell, "sales");
    ASSERT_TRUE(sales);
    sales->setFocus();
    // hasFocus() is true only in an active window, so the focus check below needs this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));

    // The restore and the permission refresh each announce a change; neither changes the list.
    useAuth().setRefreshers({[] { return answerPermissions({}); }, {}});
    QSignalSpy changes(&useAuth(), &AuthStore::changed);
    awaitTask(useAuth().hydrate());
    VDR_WAIT_EQ(changes.count(), 2);
    // Widgets dropped with deleteLater() live on until this event is delivered. Without forcing
    // it, a replaced link could still look alive in the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(sales);
    EXPECT_EQ(link(*shell, "sales"), sales.data());
    EXPECT_TRUE(sales->hasFocus());

    // A permission that adds a module does rebuild the list.
    useAuth().setRefreshers({[] { return answerPermissions({QStringLiteral("sell.view")}); }, {}});
    // Hydrating once more runs the new refresher; "sell.view" brings "ageing" in and with it the
    // analysis caption.
    awaitTask(useAuth().hydrate());
    VDR_WAIT_TRUE(link(*shell, "ageing"));
    EXPECT_EQ(shell->groupCaptions(), (QStringList{"Principal", "Operación", "Análisis", "Sistema"}));
}

// The first two paths match no module and the last two belong to modules this cashier may not
// open. Both kinds end on the dashboard, and the path itself changes, not just the screen.
TEST_F(ShellTest, UnknownAndForbiddenPathsLandOnTheDashboard) {
    signIn({{"id", 2}, {"username", "cajero"}, {"role", "Cajero"}});
    auto shell = openShell();
    for (const char* path : {"/", "/nada", "/ageing", "/reports/x"}) {
        router().navigate(QString::fromLatin1(path));
        EXPECT_EQ(router().path(), QStringLiteral("/dashboard")) << path;
        EXPECT_EQ(shell->currentModuleId(), QStringLiteral("dashboard"));
    }
    EXPECT_TRUE(link(*shell, "dashboard")->isChecked());

    QTest::mouseClick(link(*shell, "sales"), Qt::LeftButton);
    EXPECT_EQ(router().path(), QStringLiteral("/sales"));
    // No module has this exact path, so the one whose path it lies under, "/sales", stays current.
    router().navigate(QStringLiteral("/sales/42"));
    EXPECT_EQ(shell->currentModuleId(), QStringLiteral("sales"));
    EXPECT_TRUE(link(*shell, "sales")->isChecked()); // an ancestor of the path is highlighted
    EXPECT_FALSE(link(*shell, "dashboard")->isChecked());
    ASSERT_TRUE(shell->currentScreen());
    EXPECT_EQ(shell->currentScreen()->objectName(), QStringLiteral("screen-sales"));
}

TEST_F(ShellTest, PointOfSalePathsUseTheFullScreenLayout) {
    signIn({{"id", 2}, {"name", "Luisa Pérez"}, {"role", "Cajero"}});
    auto shell = openShell();
    router().navigate(QStringLiteral("/pos/x"));
    EXPECT_TRUE(shell->isPosLayout());
    EXPECT_EQ(shell->currentModuleId(), QStringLiteral("pos"));
    // Kept to check that moving from "/pos/x" to "/pos" does not build a new screen, which would
    // lose what the old one held.
    QWidget* posScreen = shell->currentScreen();
    EXPECT_FALSE(shell->findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible());
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("posUserName"))->text(),
              QStringLiteral("Luisa Pérez"));
    router().navigate(QStringLiteral("/pos"));
    EXPECT_EQ(shell->currentScreen(), posScreen); // stays mounted under /pos

    auto* exit = shell->findChild<QPushButton*>(QStringLiteral("exitPos"));
    EXPECT_EQ(exit->text(), QStringLiteral("Salir del POS"));
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_EQ(router().path(), QStringLiteral("/dashboard"));
    EXPECT_FALSE(shell->isPosLayout());
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible());
}

// Something at stake (a card charge approved whose sale is not recorded): "Salir del POS" and
// "Cerrar sesión" ask first and say what; staying keeps everything, nothing at stake asks nothing.
TEST_F(ShellTest, LeavingWithSomethingAtStakeAsksFirst) {
    signIn({{"id", 2}, {"name", "Luisa Pérez"}, {"role", "Cajero"}});
    auto shell = openShell();
    router().navigate(QStringLiteral("/pos"));
    QObject holder;
    // The guard captures this by reference, so resetting it later in the test changes the guard's
    // answer without registering it anew. An empty optional means nothing is at stake.
    std::optional<QString> stake = QStringLiteral("Hay un cobro con tarjeta aprobado de Q 8.00.");
    leaveGuards().add(&holder, [&stake] { return stake; });
    std::vector<ui::Question> asked;
    bool answer = false;
    // Replaces the confirmation dialog: it records each question and returns the current value of
    // `answer`, so the test can refuse first and accept later.
    ui::setConfirmAnswerForTesting([&](const ui::Question& q) {
        asked.push_back(q);
        return answer;
    });
    auto* exit = shell->findChild<QPushButton*>(QStringLiteral("exitPos"));
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Salir del POS"));
    EXPECT_TRUE(asked[0].text.startsWith(*stake));
    EXPECT_EQ(asked[0].no, QStringLiteral("Volver"));
    EXPECT_EQ(router().path(), QStringLiteral("/pos"));
    // The same click asks again, making two questions, and this time the path changes.
    answer = true;
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_EQ(router().path(), QStringLiteral("/dashboard"));

    answer = false;
    QTest::mouseClick(shell->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    // Gives a sign-out that had wrongly started the time to finish, so the check that the user is
    // still there means something.
    settleClient();
    // Two questions from leaving the point of sale and one from signing out, so the last is at
    // index 2.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].title, QStringLiteral("Cerrar sesión"));
    EXPECT_TRUE(useAuth().state().user);

    stake.reset();
    router().navigate(QStringLiteral("/pos"));
    QTest::mouseClick(exit, Qt::LeftButton);
    // Still three: with the stake gone, the click leaves at once and asks nothing.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(router().path(), QStringLiteral("/dashboard"));
    // The hook is global and its lambda refers to variables of this test, so it must not stay in
    // place after the test ends.
    ui::setConfirmAnswerForTesting(nullptr);
}

TEST_F(ShellTest, HeaderShowsTheUserAndFollowsTheDeviceNetwork) {
    signIn({{"id", 2}, {"first_name", "ana"}, {"role", "Cajero"}});
    auto shell = openShell();
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userName"))->text(), QStringLiteral("ana"));
    // The avatar is the first letter of the shown name in upper case: "ana" gives "A".
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userAvatar"))->text(), QStringLiteral("A"));
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userCaption"))->text(),
              QStringLiteral("Sesión activa"));

    // Nothing but blanks to call the user by: the header never stays empty.
    signIn({{"id", 2}, {"username", ""}, {"role", "Cajero"}});
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userName"))->text(), QStringLiteral("Usuario"));
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("userAvatar"))->text(), QStringLiteral("U"));

    auto chips = shell->findChildren<OfflineChip*>();
    ASSERT_EQ(chips.size(), 2);
    OfflineChip* standard = nullptr;
    for (OfflineChip* chip : chips) {
        // Asks whether the chip itself is hidden, whatever its ancestors are. Plain isVisible()
        // would be false for a chip in a header that is not showing and prove nothing.
        EXPECT_FALSE(chip->isVisibleTo(chip->parentWidget()));
        if (chip->accessibleName() == QStringLiteral("Sin conexión · datos en caché"))
            standard = chip;
        else
            EXPECT_EQ(chip->accessibleName(), QStringLiteral("Sin conexión")); // the POS header's
    }
    ASSERT_TRUE(standard);
    // Only the standard header is on screen here, so visibility is checked on its chip alone.
    client->services().events().setDeviceOnline(false);
    EXPECT_TRUE(standard->isVisible());
    client->services().events().setDeviceOnline(true);
    EXPECT_FALSE(standard->isVisible());
}

// Walks the full cycle with a real login through the form, answered by the fixture's server. Login
// screen and shell are created when needed and removed when left, so their getters return null in
// between and the waits test for that first.
TEST_F(ShellTest, RootViewGoesFromSpinnerToLoginToShellAndBack) {
    App app(registry);
    app.resize(1280, 800);
    // Read before the window is shown and any event has run, while the stored session is still
    // unresolved.
    EXPECT_TRUE(app.showsSpinner());
    app.show();
    VDR_WAIT_TRUE(app.loginScreen() && app.loginScreen()->isVisible());
    QTest::keyClicks(app.loginScreen()->usernameField(), "cajero");
    QTest::keyClicks(app.loginScreen()->passwordField(), "cajero123");
    QTest::mouseClick(app.loginScreen()->submitButton(), Qt::LeftButton);
    VDR_WAIT_TRUE(app.shell() && app.shell()->isVisible());
    // The login screen must be gone, not merely hidden; this is also why signing out later brings
    // empty fields.
    VDR_WAIT_TRUE(!app.loginScreen());
    EXPECT_EQ(router().path(), QStringLiteral("/dashboard"));

    QTest::mouseClick(app.shell()->findChild<QPushButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    VDR_WAIT_TRUE(app.loginScreen() && app.loginScreen()->isVisible());
    VDR_WAIT_TRUE(!app.shell());
    EXPECT_TRUE(app.loginScreen()->usernameField()->text().isEmpty()); // a fresh screen
    EXPECT_EQ(useAuth().status(), AuthStatus::Guest);
}

TEST_F(ShellTest, RestartWithAStoredSessionOpensTheShellDirectly) {
    signIn({{"id", 2}, {"username", "cajero"}, {"role", "Cajero"}});
    awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo"))); // as every sign-in leaves it
    // A second client built from the first one plays the restarted program, so the session saved
    // by signIn() is the one it finds.
    TestClient restarted(*client, true);
    App app(registry);
    app.resize(1280, 800);
    app.show();
    VDR_WAIT_TRUE(app.shell() && app.shell()->isVisible());
    // No login screen was created on the way: the stored session leads straight from the spinner
    // to the shell.
    EXPECT_FALSE(app.loginScreen());
}

TEST_F(ShellTest, UnreadableSessionOffersToTryAgain) {
    awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo"))); // this device had a session
    // The credentials cannot be read, which differs from having none: the user is offered a retry,
    // not sent to the login form.
    client->credentials().setUnavailable(true);
    App app(registry);
    app.show();
    auto* retry = app.findChild<QPushButton*>(QStringLiteral("appRestoreRetry"));
    // The button exists from the start, so it can be looked up at once; what has to be waited for
    // is that it becomes visible.
    ASSERT_TRUE(retry);
    VDR_WAIT_TRUE(retry->isVisible());
    client->credentials().setUnavailable(false);
    QTest::mouseClick(retry, Qt::LeftButton);
    // This test stored a tenant but no token, so once the store can be read again the retry finds
    // no session and ends at the login screen.
    VDR_WAIT_TRUE(app.loginScreen() && app.loginScreen()->isVisible());
}
