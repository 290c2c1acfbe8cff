#include "components/shell/sync_badge.h"
#include "components/ui/theme.h"
#include "lib/connectivity.h"
#include "support/scripted_server.h"
#include "support/wait_until.h"
#include "support/settle.h"
#include "support/test_client.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

TEST(SyncBadgeLook, FiveLooksInTheirOrder) {
    using Tone = SyncBadgeLook::Tone;
    struct Case {
        ServerState server;
        qint64 pending;
        bool syncing;
        QString text;
        Tone tone;
        bool pressable;
    };
    const std::vector<Case> cases{
        {ServerState::Online, 0, false, QStringLiteral("En línea"), Tone::Green, false},
        {ServerState::Unknown, 0, false, QStringLiteral("En línea"), Tone::Green, false},
        {ServerState::Online, 3, true, QStringLiteral("Sincronizando…"), Tone::Amber, true},
        {ServerState::Offline, 3, true, QStringLiteral("Sincronizando…"), Tone::Red, true},
        {ServerState::Offline, 4, false, QStringLiteral("Sin servidor · 4 en cola"), Tone::Red, true},
        {ServerState::Offline, 0, false, QStringLiteral("Sin servidor · modo offline"), Tone::Red, true},
        {ServerState::Unknown, 2, false, QStringLiteral("2 por sincronizar"), Tone::Amber, true},
        {ServerState::Online, 2, false, QStringLiteral("2 por sincronizar"), Tone::Amber, true},
    };
    for (const Case& c : cases) {
        const SyncBadgeLook look = syncBadgeLook(c.server, c.pending, c.syncing);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.tone, c.tone) << c.text.toStdString();
        EXPECT_EQ(look.pressable, c.pressable) << c.text.toStdString();
        EXPECT_EQ(look.spinning, c.syncing);
    }
}

TEST(SyncBadgeWidget, PressChecksTheServerAndFollowsIt) {
    ui::installTheme(*qApp);
    int probes = 0;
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

    useConnectivity().markDown();
    EXPECT_EQ(badge.text(), QStringLiteral("Sin servidor · modo offline"));
    EXPECT_EQ(badge.accessibleName(), badge.text());
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Estado del servidor y operaciones pendientes"));
    ASSERT_TRUE(badge.isEnabled());
    QTest::mouseClick(&badge, Qt::LeftButton);
    VDR_WAIT_EQ(badge.text(), QStringLiteral("En línea"));
    EXPECT_GE(probes, 1);
    settleClient(); // the pass the recovery started
}
