#include "host/services.h"
#include "lib/connectivity.h"
#include "lib/sync.h"
#include "offline_fixture.h"

#include <QTest>

using namespace vdr;
using namespace vdr::test;

namespace {

class ConnectivityTest : public OfflineTest {
protected:
    void SetUp() override {
        OfflineTest::SetUp();
        server.setScript([this](const RecordedRequest& r) {
            if (r.target.startsWith("/api/health"))
                ++probes;
            return up ? healthUp() : noAnswer();
        });
        // Count the sync passes that start.
        QObject::connect(&useSync(), &SyncStore::changed, [this] {
            if (useSync().syncing() && !wasSyncing)
                ++passes;
            wasSyncing = useSync().syncing();
        });
    }

    bool probe() { return wait(useConnectivity().check()); }
    int transitionLogs() const { return int(logsOf(QStringLiteral("connectivity")).size()); }

    bool up = true;
    int probes = 0;
    int passes = 0;
    bool wasSyncing = false;
};

TEST_F(ConnectivityTest, FirstProbeDecidesWithoutLoggingAndDrainsOnlyWhenUp) {
    for (bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "reachable" : "unreachable");
        restart();
        passes = 0;
        QObject::connect(&useSync(), &SyncStore::changed, [this] {
            if (useSync().syncing())
                ++passes;
        });
        up = reachable;
        EXPECT_EQ(useConnectivity().server(), ServerState::Unknown);
        EXPECT_FALSE(isServerOffline()); // unknown is not offline
        EXPECT_FALSE(useConnectivity().lastCheck());

        startConnectivity();
        ASSERT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() != ServerState::Unknown; }, 5000));
        EXPECT_EQ(useConnectivity().server(), reachable ? ServerState::Online : ServerState::Offline);
        EXPECT_TRUE(useConnectivity().lastCheck());
        EXPECT_EQ(transitionLogs(), 0);
        QTest::qWait(20);
        EXPECT_EQ(passes, reachable ? 1 : 0);
    }
}

TEST_F(ConnectivityTest, AFailedRequestMarksDownAtOnceAndTheNextGoodProbeRecovers) {
    startConnectivity();
    ASSERT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() == ServerState::Online; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return passes == 1 && !wasSyncing; }, 5000));
    const int before = passes;
    client->services().events().raiseServerDown();
    EXPECT_TRUE(isServerOffline());
    EXPECT_EQ(transitionLogs(), 0);

    ASSERT_TRUE(probe());
    EXPECT_EQ(useConnectivity().server(), ServerState::Online);
    ASSERT_EQ(transitionLogs(), 1);
    const LogEntry entry = logsOf(QStringLiteral("connectivity")).first();
    EXPECT_EQ(entry.level, LogLevel::Warn);
    EXPECT_EQ(entry.message, QStringLiteral("Servidor recuperado → en línea"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes == before + 1; }, 2000));

    // Already online: another good probe starts no pass and logs nothing.
    ASSERT_TRUE(probe());
    QTest::qWait(20);
    EXPECT_EQ(passes, before + 1);
    EXPECT_EQ(transitionLogs(), 1);
}

TEST_F(ConnectivityTest, AFailingProbeLogsTheTransitionOnce) {
    ASSERT_TRUE(probe());
    up = false;
    EXPECT_FALSE(probe());
    EXPECT_FALSE(probe());
    const auto logs = logsOf(QStringLiteral("connectivity"));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.first().message, QStringLiteral("Servidor no responde → offline"));
    EXPECT_TRUE(isServerOffline());
}

TEST_F(ConnectivityTest, DeviceEventsMarkDownWithoutAProbeAndProbeWhenTheNetworkReturns) {
    ASSERT_TRUE(probe());
    startConnectivity();
    ASSERT_TRUE(QTest::qWaitFor([this] { return probes >= 2; }, 5000)); // the start probe
    const int before = probes;
    client->services().events().setDeviceOnline(false);
    EXPECT_EQ(useConnectivity().server(), ServerState::Offline);
    EXPECT_EQ(probes, before);

    client->services().events().setDeviceOnline(true);
    EXPECT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() == ServerState::Online; }, 5000));
    EXPECT_EQ(probes, before + 1);
}

TEST_F(ConnectivityTest, ProbesOnItsPeriod) {
    timings().connectivityPollMs = 30;
    startConnectivity();
    EXPECT_TRUE(QTest::qWaitFor([this] { return probes >= 4; }, 5000));
    up = false;
    EXPECT_TRUE(QTest::qWaitFor([] { return isServerOffline(); }, 5000));
}

TEST_F(ConnectivityTest, OverlappingProbesEachJudgeTheStateTheyFind) {
    ASSERT_TRUE(probe());
    up = false;
    // Two probes out at once, both failing: one transition, logged once.
    auto a = useConnectivity().check();
    auto b = useConnectivity().check();
    EXPECT_FALSE(wait(std::move(a)));
    EXPECT_FALSE(wait(std::move(b)));
    EXPECT_EQ(transitionLogs(), 1);
}

} // namespace
