#include "host/services.h"
#include "lib/api.h"
#include "lib/connectivity.h"
#include "lib/sync.h"
#include "offline_fixture.h"

#include <QTest>
#include <QTimer>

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
    // Probes sent (the start probe and one per tick) and probes landed, so the last one can land
    // before the client goes: a probe cut off by its services' teardown never resumes.
    int sent = 1;
    int landed = 0;
    QObject counting;
    auto* poll = useConnectivity().findChild<QTimer*>();
    ASSERT_NE(poll, nullptr);
    QObject::connect(poll, &QTimer::timeout, &counting, [&sent] { ++sent; });
    QObject::connect(&useConnectivity(), &ConnectivityStore::changed, &counting, [&landed] { ++landed; });

    EXPECT_TRUE(QTest::qWaitFor([this] { return probes >= 4; }, 5000));
    up = false;
    EXPECT_TRUE(QTest::qWaitFor([] { return isServerOffline(); }, 5000));

    poll->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return landed >= sent; }, 5000));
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

namespace {

class ServerSwitchTest : public ConnectivityTest {
protected:
    // A fresh install whose production origin is `production` (testing is `server`), with the
    // sync passes and the connectivity states counted on its stores.
    void freshInstall(const ScriptedServer& production) {
        settle();
        client.reset();
        client = std::make_unique<TestClient>(server.origin(), production.origin());
        wasSyncing = false;
        QObject::connect(&useSync(), &SyncStore::changed, [this] {
            if (useSync().syncing() && !wasSyncing)
                ++passes;
            wasSyncing = useSync().syncing();
        });
        QObject::connect(&useConnectivity(), &ConnectivityStore::changed,
                         [this] { states.push_back(useConnectivity().server()); });
    }
    void switchTo(const QString& origin) {
        wait(secureStore().set(STORE_KEYS.apiBase, json::value(origin.toStdString())));
    }

    std::vector<ServerState> states;
};

TEST_F(ServerSwitchTest, SwitchingTheServerForgetsTheOldStateAndProbesTheNewOneAtOnce) {
    // A fresh install points at production, which does not answer; testing does.
    ScriptedServer production([](const RecordedRequest&) { return noAnswer(); });
    freshInstall(production);
    startConnectivity();
    ASSERT_TRUE(QTest::qWaitFor([] { return isServerOffline(); }, 5000));
    const int before = probes;
    states.clear();

    // The login screen's switch: from now on the state describes testing. The 20 s period is far
    // off, so only an immediate probe can bring it online in time.
    switchTo(server.origin());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), ServerState::Unknown);
    EXPECT_FALSE(isServerOffline());
    ASSERT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() == ServerState::Online; }, 5000));
    EXPECT_EQ(probes, before + 1);
    EXPECT_EQ(transitionLogs(), 0); // a new server's first answer is no recovery
    EXPECT_TRUE(QTest::qWaitFor([this] { return passes >= 1; }, 2000)); // drains what waits for it

    // Writing the same address again is no switch.
    const std::size_t seen = states.size();
    switchTo(server.origin());
    QTest::qWait(20);
    EXPECT_EQ(states.size(), seen);
    EXPECT_EQ(probes, before + 1);
}

TEST_F(ServerSwitchTest, AProbeOfTheServerLeftBehindDecidesNothing) {
    // Production answers its probe slowly, and it is up; testing is down.
    ScriptedServer production([](const RecordedRequest&) {
        ScriptedReply r = healthUp();
        r.delayMs = 300;
        return r;
    });
    freshInstall(production);
    up = false;
    startConnectivity(); // probes production
    ASSERT_TRUE(QTest::qWaitFor([&] { return !production.requests().empty(); }, 2000));
    switchTo(server.origin());
    ASSERT_TRUE(QTest::qWaitFor([] { return isServerOffline(); }, 5000));
    // Production's late "up" arrives afterwards; it must not take the state online.
    QTest::qWait(500);
    EXPECT_TRUE(isServerOffline());
    EXPECT_EQ(transitionLogs(), 0);
    EXPECT_EQ(passes, 0);
}

TEST_F(ServerSwitchTest, AnAnswerWhileOfflineStartsOneProbeAndOnlyAProbeLeavesOffline) {
    // Health follows `up` and takes a moment; every other request is answered.
    server.setScript([this](const RecordedRequest& r) {
        if (r.target.startsWith("/api/health")) {
            ++probes;
            ScriptedReply reply = up ? healthUp() : ScriptedReply::json(503, "{}");
            reply.delayMs = 200;
            return reply;
        }
        return ScriptedReply::json(200, "{}");
    });
    startConnectivity();
    ASSERT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() == ServerState::Online; }, 5000));

    // Online: answers start no probes.
    int before = probes;
    wait(api().post("api/x"));
    QTest::qWait(20);
    EXPECT_EQ(probes, before);

    // Marked down by a failed request while the server is in fact back: the next answer (a
    // sign-in, say) brings the probe now instead of within 20 s.
    client->services().events().raiseServerDown();
    before = probes;
    wait(api().post("api/pos/auth/login", json::value{{"u", "x"}}, /*anonymous=*/true));
    EXPECT_TRUE(isServerOffline()); // an answer alone does not leave offline
    ASSERT_TRUE(QTest::qWaitFor([] { return useConnectivity().server() == ServerState::Online; }, 5000));
    EXPECT_EQ(probes, before + 1);

    // Answers while the health check fails: one probe for the burst, and offline stays.
    up = false;
    client->services().events().raiseServerDown();
    before = probes;
    std::vector<QCoro::Task<json::value>> burst;
    for (int i = 0; i < 3; ++i)
        burst.push_back(api().post("api/y"));
    for (auto& call : burst)
        wait(std::move(call));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probes == before + 1; }, 5000));
    QTest::qWait(400);
    EXPECT_EQ(probes, before + 1);
    EXPECT_TRUE(isServerOffline());
}

} // namespace
