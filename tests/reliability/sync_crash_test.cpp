// The program killed (SIGKILL) in the middle of a sync pass, while the server loses the answers of
// writes it has already committed; started again, it syncs the rest: every sale and payment is on
// the server exactly once and the outbox ends empty.
//
// The program's run is a child process: this same test binary, started with the hidden test
// below and the VDR_SYNC_CHILD_* variables.

#include "lib/connectivity.h"
#include "reliability_support.h"
#include "support/erp_sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The child: one program run that replays the outbox until it is empty (or it is killed).
TEST(SyncCrashChild, ReplaysUntilTheQueueIsEmpty) {
    const QString root = qEnvironmentVariable("VDR_SYNC_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "run by SyncCrash in a child process";
    FolderClient client(root, qEnvironmentVariable("VDR_SYNC_CHILD_ORIGIN"),
                        qEnvironmentVariable("VDR_SYNC_CHILD_TOKEN").toStdString(),
                        qEnvironmentVariable("VDR_SYNC_CHILD_TENANT").toStdString());
    QElapsedTimer timer;
    timer.start();
    while (awaitTask(outbox().count()) > 0) {
        ASSERT_LT(timer.elapsed(), 60000) << "the queue never emptied";
        awaitTask(useSync().sync());
    }
}

class SyncCrash : public ::testing::Test {
protected:
    void SetUp() override {
        session = sim.login("admin", "admin123");
        fixtures = sim.fixtures();
        baseline = sim.lastTransactionId();
    }

    // Starts the program's run on the folders; the caller waits for it or kills it.
    std::unique_ptr<QProcess> startRun() {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VDR_SYNC_CHILD_ROOT"), root.path());
        env.insert(QStringLiteral("VDR_SYNC_CHILD_ORIGIN"), sim.origin());
        env.insert(QStringLiteral("VDR_SYNC_CHILD_TOKEN"), QString::fromStdString(session.token));
        env.insert(QStringLiteral("VDR_SYNC_CHILD_TENANT"), QString::fromStdString(session.tenant));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SyncCrashChild.*")});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    }

    std::size_t salesOnServer() { return sim.salesAfter(baseline).size(); }

    ErpSimProcess sim;
    QTemporaryDir root;
    ErpSimProcess::Session session;
    json::object fixtures;
    qint64 baseline = 0;
};

TEST_F(SyncCrash, KilledMidPassThenRestartedEverythingArrivesExactlyOnce) {
    std::vector<std::string> saleKeys, paymentKeys;
    // A day of selling with the server down: 24 sales and 6 payments wait in the outbox.
    {
        FolderClient shop(root.path(), sim.origin(), session.token, session.tenant);
        useConnectivity().markDown();
        const json::value& untracked = fixtures.at("products").at("untracked");
        const auto dueSales = fixtures.at("sales").at("due").as_array();
        for (int i = 0; i < 24; ++i) {
            saleKeys.push_back(newIdempotencyKey());
            awaitTask(
                createSell(cashSale(untracked.at("product_id").to_number<qint64>(),
                                    untracked.at("variation_id").to_number<qint64>(), 10, saleKeys.back())));
            if (i % 4 == 3) {
                paymentKeys.push_back(newIdempotencyKey());
                awaitTask(addTransactionPayment(
                    dueSales.at(std::size_t(i / 4) % dueSales.size()).to_number<qint64>(),
                    PaymentInput{0.25, "cash", std::nullopt, paymentKeys.back()}));
            }
        }
        ASSERT_EQ(awaitTask(outbox().count()), 30);
    }

    // The server is back but slow, and loses the answers of writes it commits; the program is
    // killed twice in the middle of its pass.
    sim.setLatency(25);
    for (std::size_t killAt : {4u, 11u}) {
        sim.dropAfterCommit(2);
        auto run = startRun();
        QElapsedTimer timer;
        timer.start();
        while (salesOnServer() < killAt && run->state() == QProcess::Running && timer.elapsed() < 30000)
            QTest::qWait(5);
        ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before it could be killed";
        run->kill(); // SIGKILL
        run->waitForFinished(10000);
    }

    // Started again with the server healthy: it finishes the queue.
    sim.clearFaults();
    auto run = startRun();
    ASSERT_TRUE(run->waitForFinished(90000));
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 0);

    for (const std::string& key : saleKeys)
        EXPECT_EQ(sim.countSalesWithKey(key), 1) << key;
    for (const std::string& key : paymentKeys)
        EXPECT_EQ(sim.countPaymentsWithKey(key), 1) << key;
    EXPECT_EQ(saleKeysInOrder(sim.salesAfter(baseline)), saleKeys);
    FolderClient after(root.path(), sim.origin(), session.token, session.tenant);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}

} // namespace
