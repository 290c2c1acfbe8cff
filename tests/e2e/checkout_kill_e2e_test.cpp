// The till killed outright (SIGKILL) while it sells without the server and again in the middle of
// the replay: after a restart every sale reaches the server exactly once. The program runs in a
// process of its own — this test executable started again as a till (see `tillMain`) on data
// folders that outlive it, as the real program finds its files after a crash.

#include "app/app.h"
#include "app/bootstrap.h"
#include "components/shell/app_shell.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "features/pos/pos_sale.h"
#include "features/pos/sale_model.h"
#include "lib/clock.h"
#include "lib/pos_store.h"
#include "lib/sync.h"
#include "support/erp_sim_process.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr int kWaitMs = 20000;
constexpr int kSales = 3;
const char* kRole = "VDR_TILL_ROLE"; // "sell" or "drain"
const char* kRoot = "VDR_TILL_ROOT";
const char* kSim = "VDR_TILL_SIM";

// ---------------------------------------------------------------------------------------------
// The till: the whole program on the folders under VDR_TILL_ROOT, driven through its screens.
// It tells the test what it has done by lines "till: …" on its standard output.

void say(const char* what, int n = 0) {
    std::printf(n ? "till: %s %d\n" : "till: %s\n", what, n);
    std::fflush(stdout);
}

template <typename T> T* visible(const std::function<bool(T*)>& test) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (T* w : top->findChildren<T*>())
                if (w->isVisible() && w->isEnabled() && test(w))
                    return w;
    return nullptr;
}
template <typename T> T* waitVisible(const std::function<bool(T*)>& test) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = visible<T>(test)) != nullptr; }, kWaitMs);
    return found;
}
bool click(const QString& text) {
    auto* b = waitVisible<QAbstractButton>(
        [&](QAbstractButton* b) { return b->text() == text || b->accessibleName() == text; });
    if (b)
        QTest::mouseClick(b, Qt::LeftButton);
    return b;
}
bool type(const QString& placeholder, const QString& text, bool enter = false) {
    auto* f = waitVisible<QLineEdit>([&](QLineEdit* f) { return f->placeholderText() == placeholder; });
    if (!f)
        return false;
    f->setFocus();
    f->selectAll();
    QTest::keyClicks(f, text);
    if (enter)
        QTest::keyClick(f, Qt::Key_Return);
    return true;
}

// The system keeps the token outside the program; here a file in the till's folder does.
QString tokenFile() {
    return QDir(qEnvironmentVariable(kRoot)).filePath(QStringLiteral("token"));
}

bool signIn(App& app, TestClient& client) {
    if (app.shell())
        return true;
    if (!type(QStringLiteral("Usuario"), QStringLiteral("cajero")) ||
        !type(QStringLiteral("Contraseña"), QStringLiteral("cajero123")) ||
        !click(QStringLiteral("Iniciar sesión")))
        return false;
    if (!QTest::qWaitFor([&] { return app.shell() && client.credentials().value(); }, kWaitMs))
        return false;
    QFile f(tokenFile());
    return f.open(QIODevice::WriteOnly) && f.write(client.credentials().value()->toUtf8()) > 0;
}

// Opens the register at Central Zona 1, then charges kSales tickets in cash once the test has
// taken the server away (the file "go" appears), saying "queued n" after each; then waits to be
// killed.
int sell(App& app) {
    router().navigate(QStringLiteral("/pos"));
    auto* branch = waitVisible<QComboBox>(
        [](QComboBox* c) { return c->accessibleName() == QStringLiteral("Sucursal"); });
    if (!branch)
        return 2;
    branch->setCurrentIndex(branch->findText(QStringLiteral("Central Zona 1")));
    if (!click(QStringLiteral("Abrir caja y vender")))
        return 2;
    PosSale* sale = waitVisible<PosSale>([](PosSale*) { return true; });
    if (!sale || !QTest::qWaitFor([&] { return sale->model().catalog().size() > 1000; }, kWaitMs))
        return 2;
    say("ready");
    if (!QTest::qWaitFor([] { return QFile::exists(QDir(qEnvironmentVariable(kRoot)).filePath("go")); },
                         kWaitMs))
        return 2;
    const QString queued = QStringLiteral("Venta guardada · se enviará al reconectar.");
    for (int i = 1; i <= kSales; ++i) {
        if (!type(QStringLiteral("Buscar producto o escanear código…"), QStringLiteral("VD00001"), true) ||
            !QTest::qWaitFor([&] { return sale->model().ticket().lines().size() == 1; }, kWaitMs) ||
            !click(QStringLiteral("Cobrar")) || !click(QStringLiteral("Confirmar pago")) ||
            !QTest::qWaitFor([&] { return sale->model().flash() == queued; }, kWaitMs))
            return 2;
        sale->model().clearMessages();
        say("queued", i);
    }
    QTest::qWait(kWaitMs * 3); // killed before this ends
    return 0;
}

// Replays the outbox until it is empty, then says "drained".
int drain() {
    const bool empty = QTest::qWaitFor(
        [] {
            if (!useSync().syncing() && useSync().pending() > 0)
                (void)useSync().sync();
            return !useSync().syncing() && useSync().pending() == 0;
        },
        kWaitMs * 2);
    if (!empty)
        return 3;
    say("drained");
    return 0;
}

int tillMain() {
    const QString role = qEnvironmentVariable(kRole);
    timings().connectivityPollMs = 600000;
    timings().syncPollMs = 600000;
    timings().healthTimeoutMs = 1500;
    timings().requestTimeoutMs = 4000;
    timings().retryBackoffMs = 10;
    ui::installTheme(*qApp);
    ui::setAnimationsEnabled(false);
    int code = 0;
    {
        TestClient client(qEnvironmentVariable(kSim), TestClient::Folders{qEnvironmentVariable(kRoot)});
        client.useTestOrigin();
        QFile token(tokenFile());
        if (token.open(QIODevice::ReadOnly))
            QCoro::waitFor(client.credentials().write(QString::fromUtf8(token.readAll())));
        bootClient();
        auto app = std::make_unique<App>();
        app->resize(1280, 832);
        app->show();
        if (!QTest::qWaitFor([&] { return app->loginScreen() || app->shell(); }, kWaitMs) ||
            !signIn(*app, client))
            code = 2;
        else
            code = role == QStringLiteral("sell") ? sell(*app) : drain();
        settleClient();
        app.reset();
        QTest::qWait(300);
        settleClient();
    }
    return code;
}

class TillRun : public ::testing::Test {
    void TestBody() override {
        const int code = tillMain();
        EXPECT_EQ(code, 0);
    }
};

// Registered only in a till process, so the suite's own run never sees it.
[[maybe_unused]] const bool kTillRegistered =
    qEnvironmentVariableIsSet(kRole) &&
    (::testing::RegisterTest("Till", "Run", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new TillRun; }),
     true);

// ---------------------------------------------------------------------------------------------
// The test's side: starts a till process, reads what it says, kills it.

class Till {
public:
    Till(const QString& role, const QString& root, const QString& sim) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRole), role);
        env.insert(QString::fromLatin1(kRoot), root);
        env.insert(QString::fromLatin1(kSim), sim);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Till.Run")});
    }
    ~Till() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits (bounded) until the till has said `line`.
    bool said(const QString& line, int ms = kWaitMs * 2) {
        const QByteArray wanted = QByteArrayLiteral("till: ") + line.toUtf8() + '\n';
        return QTest::qWaitFor(
                   [&] {
                       m_out += m_process.readAllStandardOutput();
                       return m_out.contains(wanted) || m_process.state() == QProcess::NotRunning;
                   },
                   ms) &&
               m_out.contains(wanted);
    }
    // SIGKILL: no handler, no flush, nothing after it runs.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool exitedCleanly(int ms = kWaitMs) {
        return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    QByteArray m_out;
};

} // namespace

TEST(CheckoutKilledTill, KilledRightAfterQueueingAndAgainMidReplayEachSaleReachesTheServerOnce) {
    ErpSimProcess sim;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const qint64 before = sim.lastTransactionId();

    // Three sales kept in the outbox while the server is gone; killed right after the third.
    {
        Till till(QStringLiteral("sell"), root.path(), sim.origin());
        ASSERT_TRUE(till.said(QStringLiteral("ready")));
        sim.down();
        QFile(root.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);
        ASSERT_TRUE(till.said(QStringLiteral("queued %1").arg(kSales)));
        till.kill();
    }
    EXPECT_EQ(sim.salesAfter(before).size(), 0u);

    // Started again with the server back but slow: killed as soon as the first sale has reached
    // it, while the pass is still going (that sale's answer may not even have arrived).
    sim.up();
    sim.setLatency(700);
    {
        Till till(QStringLiteral("drain"), root.path(), sim.origin());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sim.salesAfter(before).empty() || !till.running(); }, kWaitMs * 2));
        till.kill();
    }
    const size_t reachedBeforeKill = sim.salesAfter(before).size();
    EXPECT_GE(reachedBeforeKill, 1u);
    EXPECT_LT(reachedBeforeKill, size_t(kSales)); // the kill did land in the middle of the pass

    // Once more, undisturbed: the rest is sent and nothing twice.
    sim.clearFaults();
    {
        Till till(QStringLiteral("drain"), root.path(), sim.origin());
        ASSERT_TRUE(till.said(QStringLiteral("drained")));
        EXPECT_TRUE(till.exitedCleanly());
    }
    const boost::json::array sales = sim.salesAfter(before);
    ASSERT_EQ(sales.size(), size_t(kSales));
    std::set<std::string> keys;
    for (const boost::json::value& s : sales) {
        const std::string key(s.at("idempotency_key").as_string());
        keys.insert(key);
        EXPECT_EQ(sim.countSalesWithKey(key), 1);
        EXPECT_EQ(std::string(s.at("status").as_string()), "final");
        EXPECT_EQ(std::string(s.at("payment_status").as_string()), "paid");
        EXPECT_EQ(sim.paymentsOf(s.at("id").to_number<qint64>()).size(), 1u);
    }
    EXPECT_EQ(keys.size(), size_t(kSales));
}
