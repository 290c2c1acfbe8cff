// What every page of the screenshot tour shares: the program on one device against one erp-sim,
// and the fixture that shoots each stage. Each area of the program keeps its shots in a file of
// its own under tests/screens/ (a vector of Shot and one INSTANTIATE_TEST_SUITE_P with a prefix).
#pragma once

#include "app/app.h"
#include "app/bootstrap.h"
#include "components/shell/app_shell.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "host/app_identity.h"
#include "lib/clock.h"
#include "lib/sync.h"
#include "support/erp_sim_process.h"
#include "support/fit_check.h"
#include "support/layout_check.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vdr::tour {

using namespace vdr::test;

inline constexpr int kWait = 20000;

// The program on one device, as a person drives it.
class Tour {
public:
    explicit Tour(ErpSimProcess& sim) : m_sim(sim) {
        m_client = std::make_unique<TestClient>(sim.origin());
        m_client->useTestOrigin();
        bootClient();
        m_app = std::make_unique<App>();
        m_app->resize(1280, 832);
        m_app->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_app->loginScreen() || m_app->shell(); }, kWait));
    }
    ~Tour() {
        // Requests and database work in flight land before their services go away.
        settleClient();
        m_app.reset();
        m_client.reset();
        clock::setForTesting({});
        clock::setMonotonicForTesting({});
    }

    App& app() { return *m_app; }
    ErpSimProcess& sim() { return m_sim; }

    void typeCredentials(const char* user, const char* password) {
        VDR_WAIT_TRUE_T(m_app->loginScreen(), kWait);
        QTest::keyClicks(m_app->loginScreen()->usernameField(), QString::fromLatin1(user));
        QTest::keyClicks(m_app->loginScreen()->passwordField(), QString::fromLatin1(password));
    }
    void submit() { QTest::keyClick(m_app->loginScreen()->passwordField(), Qt::Key_Return); }

    void signIn(const char* user, const char* password) {
        typeCredentials(user, password);
        submit();
        VDR_WAIT_TRUE_T(m_app->shell() && m_app->shell()->isVisible(), kWait);
        settle();
    }

    // A module behind a permission is routable only once the session's permissions have been read
    // again after sign-in; until then the shell lands on the dashboard, so the step is retried.
    void open(const char* path) {
        const QString target = QString::fromLatin1(path);
        (void)QTest::qWaitFor(
            [&] {
                if (!router().path().startsWith(target))
                    router().navigate(target);
                return router().path().startsWith(target);
            },
            5000);
        settle();
    }

    DashboardScreen* dashboard() {
        return m_app->shell() ? qobject_cast<DashboardScreen*>(m_app->shell()->currentScreen()) : nullptr;
    }

    // Waits until the screen shows figures rather than placeholders.
    void waitForDashboard(bool manager) {
        VDR_WAIT_TRUE_T(dashboard() && dashboard()->isManagerPanel() == manager, kWait);
        const QString card =
            manager ? QStringLiteral("Últimos 7 días") : QStringLiteral("Mis ventas (7 días)");
        VDR_WAIT_TRUE_T(dashboard()->card(card) && !dashboard()->card(card)->isLoading(), kWait);
        settle();
    }

    // Lets requests in flight land and the screen repaint.
    void settle(int ms = 250) { QTest::qWait(ms); }

    // Shoots this window instead of the program's (for a page made only for the tour).
    void capture(QWidget* window) { m_capture.reset(window); }

    // The window being shot: the program's, or the page the stage made for the tour.
    QWidget* shot() { return m_capture ? m_capture.get() : m_app.get(); }
    bool atDefaultSize() { return shot()->size() == QSize(1280, 832); }

    // What a person cannot read whole on the shot (see layout_check.h) fails the shot.
    void checkLayout(const QString& name) {
        const QStringList faults = layoutFaults(shot());
        if (faults.isEmpty())
            return;
        const QString size = QStringLiteral("%1×%2").arg(shot()->width()).arg(shot()->height());
        const QString text =
            QStringLiteral("layout of %1 at %2:\n  ").arg(name, size) + faults.join(QStringLiteral("\n  "));
        ADD_FAILURE() << text.toStdString();
    }

    // The same stage in the smallest window the program allows.
    void shrinkToMinimum() {
        shot()->resize(host::kMinimumWindowSize);
        settle();
    }

    void save(const QString& name) {
        const QString dir = qEnvironmentVariableIsSet("VDR_SCREENS_DIR")
                                ? qEnvironmentVariable("VDR_SCREENS_DIR")
                                : QStringLiteral("screens");
        QDir().mkpath(dir);
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(shot()->grab().save(file)) << file.toStdString();
        std::printf("screen: %s\n", qPrintable(file));
    }

private:
    ErpSimProcess& m_sim;
    std::unique_ptr<TestClient> m_client;
    std::unique_ptr<App> m_app;
    std::unique_ptr<QWidget> m_capture;
};

inline std::string fixtureText(Tour& t, const char* group, const char* name) {
    return std::string(t.sim().fixtures().at(group).as_object().at(name).as_string());
}

struct Shot {
    const char* name;
    std::function<void(Tour&)> stage;
    std::function<void(Tour&)> after = {}; // lets work the shot left running finish
};

// Each stage runs in a program of its own against one erp-sim per file of shots.
class ScreenTour : public ::testing::TestWithParam<Shot> {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }
    void SetUp() override {
        s_sim->clearFaults();
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        timings().connectivityPollMs = 600000; // no probe of its own outlives a shot
        timings().syncPollMs = 600000;
        timings().healthTimeoutMs = 1500;
        timings().retryBackoffMs = 10;
    }
    void TearDown() override {
        s_sim->clearFaults();
        timings() = Timings{};
    }
    inline static std::unique_ptr<ErpSimProcess> s_sim;
};

// gtest names from shot names ("40-customer" → 40_customer).
inline std::string shotName(const ::testing::TestParamInfo<Shot>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// No text of the screen is cut by the shell's scrolling content area.
inline void expectNothingCut(Tour& t, QWidget* screen) {
    auto* scroll = t.app().findChild<QScrollArea*>(QStringLiteral("shellContent"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(cutTexts(screen, scroll->viewport()), QStringList());
}

} // namespace vdr::tour
