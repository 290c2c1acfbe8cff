/*
 * Checks the sync badge at two levels: the plain function that turns server state, queue length, a
 * running pass and a damage notice into a look, then the live widget in front of a scripted HTTP
 * server. The widget tests change the shared connectivity, outbox and sync state and read the
 * result from the badge's text. Since that state is shared, settleClient lets started work finish
 * before a test goes on or ends.
 */
#include "components/shell/sync_badge.h"
#include "components/ui/theme.h"
#include "lib/connectivity.h"
#include "lib/json_util.h"
#include "lib/outbox.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

// The rows fix which input wins. A running pass beats the damage notice, the notice beats the
// queue and offline texts, and an unknown server reads like one that is up. Tone is judged apart
// from text: offline stays red even under the notice, so {Offline, 3, false, damaged} shows the
// notice in red.
TEST(SyncBadgeLook, FiveLooksInTheirOrder) {
    using Tone = SyncBadgeLook::Tone;
    struct Case {
        ServerState server;
        qint64 pending;
        bool syncing;
        QString text;
        Tone tone;
        bool pressable;
        std::optional<QString> notice = std::nullopt; // a damaged database was found at this start
    };
    const QString damaged =
        QStringLiteral("Base local dañada: se recuperaron 3 ventas pendientes; copia guardada.");
    const std::vector<Case> cases{
        {ServerState::Online, 0, false, QStringLiteral("En línea"), Tone::Green, false},
        {ServerState::Unknown, 0, false, QStringLiteral("En línea"), Tone::Green, false},
        {ServerState::Online, 3, true, QStringLiteral("Sincronizando…"), Tone::Amber, true},
        {ServerState::Offline, 3, true, QStringLiteral("Sincronizando…"), Tone::Red, true},
        {ServerState::Offline, 4, false, QStringLiteral("Sin servidor · 4 en cola"), Tone::Red, true},
        {ServerState::Offline, 0, false, QStringLiteral("Sin servidor · modo offline"), Tone::Red, true},
        {ServerState::Unknown, 2, false, QStringLiteral("2 por sincronizar"), Tone::Amber, true},
        {ServerState::Online, 2, false, QStringLiteral("2 por sincronizar"), Tone::Amber, true},
        {ServerState::Online, 0, false, damaged, Tone::Amber, true, damaged},
        {ServerState::Offline, 3, false, damaged, Tone::Red, true, damaged},
        {ServerState::Online, 3, true, QStringLiteral("Sincronizando…"), Tone::Amber, true, damaged},
    };
    for (const Case& c : cases) {
        const SyncBadgeLook look = syncBadgeLook(c.server, c.pending, c.syncing, c.notice);
        EXPECT_EQ(look.text, c.text);
        // The text goes into the failure message because the loop alone would not tell which row
        // failed.
        EXPECT_EQ(look.tone, c.tone) << c.text.toStdString();
        EXPECT_EQ(look.pressable, c.pressable) << c.text.toStdString();
        EXPECT_EQ(look.spinning, c.syncing);
    }
}

TEST(SyncBadgeWidget, PressChecksTheServerAndFollowsIt) {
    ui::installTheme(*qApp);
    int probes = 0;
    // The counter is declared before the server, so it outlives the handler that holds a reference
    // to it.
    ScriptedServer server([&probes](const RecordedRequest& r) {
        if (r.target == "/api/health")
            ++probes;
        return ScriptedReply::json(200, R"({"service":"vdr-erp","ok":true})");
    });
    TestClient client(server.origin());
    client.useTestOrigin();
    SyncBadge badge;
    badge.show();
    EXPECT_EQ(badge.text(), QStringLiteral("En línea"));
    EXPECT_FALSE(badge.isEnabled()); // a plain status
    EXPECT_TRUE(badge.toolTip().isEmpty());

    // The badge must follow at once: the next line reads it without a wait.
    useConnectivity().markDown();
    EXPECT_EQ(badge.text(), QStringLiteral("Sin servidor · modo offline"));
    EXPECT_EQ(badge.accessibleName(), badge.text());
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Estado del servidor y operaciones pendientes"));
    // A disabled button ignores the click, and the wait below could then only time out.
    ASSERT_TRUE(badge.isEnabled());
    QTest::mouseClick(&badge, Qt::LeftButton);
    VDR_WAIT_EQ(badge.text(), QStringLiteral("En línea"));
    EXPECT_GE(probes, 1);
    settleClient(); // the pass the recovery started
}

TEST(SyncBadgeWidget, PressStartsAPassWhileTheServerIsUp) {
    ui::installTheme(*qApp);
    int sales = 0;
    ScriptedServer server([&sales](const RecordedRequest& r) {
        if (r.target.startsWith("/connector/api/sell")) {
            ++sales;
            return ScriptedReply::json(200, R"({"data":{"id":900}})");
        }
        return ScriptedReply::json(200, R"({"service":"vdr-erp","ok":true})");
    });
    TestClient client(server.origin());
    client.useTestOrigin();
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("t"))); // only a session's items are replayed
    SyncBadge badge;
    badge.show();
    // The server is known to be up before anything waits, so no recovery will start a pass.
    ASSERT_TRUE(awaitTask(useConnectivity().check()));
    // Whatever the check set off must end before the sale is queued, or that work could send it
    // instead of the click.
    settleClient();
    ASSERT_EQ(useConnectivity().server(), ServerState::Online);

    awaitTask(outbox().enqueue(
        kOutboxKindSell,
        json::value{{"sells", json::array{{{"location_id", 1}, {"idempotency_key", "k-1"}}}}}, {},
        std::nullopt));
    awaitTask(useSync().refreshCount());
    EXPECT_EQ(badge.text(), QStringLiteral("1 por sincronizar"));
    // Nothing sent so far, so the single sale counted later can only come from the press.
    EXPECT_EQ(sales, 0);

    QTest::mouseClick(&badge, Qt::LeftButton);
    // With the server up, this text needs an empty queue and no running pass, so it also marks the
    // end of the replay.
    VDR_WAIT_EQ(badge.text(), QStringLiteral("En línea"));
    EXPECT_EQ(sales, 1);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
    settleClient();
}
