/*
 * Exercises the diagnostics screen by clicking its buttons and reading its texts: the server
 * check, the outbox queue, the printer test, the stored health time-out and the event log. A
 * scripted server answers the health check or drops it according to a flag, and refuses each sale
 * sent to it. Results of network and storage work are awaited, while log changes are checked
 * straight after they happen. The logger is shared by the whole process, so the fixture empties it
 * before each test.
 */
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "lib/connectivity.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/outbox.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The flag is declared before the server because the handler reads it through this on each health
// request.
struct DiagnosticsTest : ::testing::Test {
    bool serverUp = true;
    ScriptedServer server{[this](const RecordedRequest& r) {
        // The outage is limited to the health check: with the flag off, a sale still reaches the
        // server and gets its 422, which the first test depends on.
        if (r.target == "/api/health") {
            ScriptedReply reply = ScriptedReply::json(200, R"({"service":"vdr-erp","ok":true})");
            reply.closeWithoutAnswer = !serverUp;
            return reply;
        }
        if (r.target == "/connector/api/sell")
            return ScriptedReply::json(422, R"({"message":"Sin existencias de Agua pura"})");
        return ScriptedReply::json(404, "{}");
    }};
    std::unique_ptr<TestClient> client;

    // The log is cleared last, so entries written while the client starts do not disturb the exact
    // counts in the log test.
    void SetUp() override {
        ui::installTheme(*qApp);
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        logger().clear();
    }
    // Work in progress is settled before the client it uses is destroyed.
    void TearDown() override {
        settleClient();
        client.reset();
    }

    std::unique_ptr<DiagnosticsScreen> open() {
        auto screen = std::make_unique<DiagnosticsScreen>();
        screen->resize(1000, 900);
        screen->show();
        return screen;
    }
};

} // namespace

TEST_F(DiagnosticsTest, ServerCardFollowsTheProbeAndQueueCardTheOutbox) {
    auto screen = open();
    // Read before the event loop has been given a wait, so this is the state before the first
    // result.
    EXPECT_EQ(screen->serverText(), QStringLiteral("Comprobando…"));
    EXPECT_EQ(screen->lastCheckText(), QStringLiteral("Último chequeo —"));
    VDR_WAIT_EQ(screen->queueText(), QStringLiteral("Al día"));
    EXPECT_FALSE(screen->syncButton()->isEnabled()); // nothing to send
    EXPECT_FALSE(screen->lastErrorText().has_value());

    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    VDR_WAIT_EQ(screen->serverText(), QStringLiteral("En línea"));
    // The time itself differs on each run, so only its shape is checked.
    EXPECT_TRUE(screen->lastCheckText().contains(
        QRegularExpression(QStringLiteral("^Último chequeo \\d\\d:\\d\\d:\\d\\d$"))));
    serverUp = false;
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    VDR_WAIT_EQ(screen->serverText(), QStringLiteral("Sin conexión"));

    // A sale waiting under this session, which the server refuses.
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
    // The sale goes straight into the outbox, so the count is refreshed by hand for the queue card
    // to follow.
    awaitTask(outbox().enqueue(kOutboxKindSell, json::object{{"sells", json::array{}}}, {}, std::nullopt));
    refreshSyncCount();
    VDR_WAIT_EQ(screen->queueText(), QStringLiteral("Pendiente de enviar"));
    // Stops the test here if the button is disabled, since Qt would ignore the click and the wait
    // below could only time out.
    ASSERT_TRUE(screen->syncButton()->isEnabled());
    QTest::mouseClick(screen->syncButton(), Qt::LeftButton);
    // The text after the prefix is the message from the server's 422 body. The fallback to an
    // empty string lets the wait poll while there is no error yet.
    VDR_WAIT_EQ(screen->lastErrorText().value_or(QString()),
                QStringLiteral("Último error de sync: Sin existencias de Agua pura"));
    // A refused sale is not dropped: it still counts as pending.
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("queuePending"))->text(), QStringLiteral("1"));
}

TEST_F(DiagnosticsTest, PrinterTestAndTheHealthTimeOut) {
    // Stored before the screen opens, so the field has to pick it up. The 6000 below is the
    // placeholder and stays separate from the stored 9000.
    awaitTask(secureStore().set(STORE_KEYS.healthTimeout, json::value(9000)));
    auto screen = open();
    EXPECT_EQ(screen->printerText(), QStringLiteral("—"));
    QTest::mouseClick(screen->printerButton(), Qt::LeftButton);
    VDR_WAIT_EQ(screen->printerText(), QStringLiteral("Disponible")); // this host always answers true

    VDR_WAIT_EQ(screen->timeoutField()->text(), QStringLiteral("9000"));
    EXPECT_EQ(screen->timeoutField()->placeholderText(), QStringLiteral("6000"));
    // Pairs the typed text with the value expected in the store after saving. The cases build on
    // each other: 15000 is accepted, then zero, empty, negative and non-numeric input must leave
    // it as it is, and 2500.5 shows that fractions are allowed.
    struct Case {
        const char* typed;
        json::value stored;
    };
    for (const Case& c : {Case{"15000", json::value(15000)}, Case{"0", json::value(15000)},
                          Case{"", json::value(15000)}, Case{"-5", json::value(15000)},
                          Case{"abc", json::value(15000)}, Case{"2500.5", json::value(2500.5)}}) {
        screen->timeoutField()->setText(QString::fromLatin1(c.typed));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        VDR_WAIT_EQ(awaitTask(secureStore().get(STORE_KEYS.healthTimeout)), c.stored);
    }
    // The file holds the plain number a person typed.
    const QString path = QDir(client->dataDir()).filePath(QStringLiteral("vdr.secure.json"));
    // Opens the file anew on each call so that the wait can poll it. A file that cannot be opened
    // counts as empty.
    auto fileText = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The loop ended on 2500.5, so saving 15000 again is a real change that has to reach the file.
    screen->timeoutField()->setText(QStringLiteral("15000"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    VDR_WAIT_TRUE(fileText().contains("\"health_timeout_ms\":15000"));
}

TEST_F(DiagnosticsTest, EventLogIsLiveNewestFirstAndClears) {
    // Exactly fills the log: the entry added later must push one out, and the title stays at 300.
    for (int i = 0; i < 300; ++i)
        logger().info(QStringLiteral("sync"), QStringLiteral("Enviado sell #%1").arg(i));
    auto screen = open();
    EXPECT_EQ(screen->logTitle(), QStringLiteral("Registro de eventos (300)"));
    EXPECT_TRUE(screen->logLines().first().endsWith(QStringLiteral("INFO [sync] Enviado sell #299")));
    QListWidget* list = screen->logList();
    ASSERT_EQ(list->count(), 300);
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Registro de eventos"));
    // Kept to compare the item's identity later, not just its text.
    const QListWidgetItem* previousTop = list->item(0);

    logger().error(QStringLiteral("print"), QStringLiteral("No se pudo imprimir: sin papel"));
    EXPECT_EQ(screen->logTitle(), QStringLiteral("Registro de eventos (300)"));
    const QStringList lines = screen->logLines();
    ASSERT_EQ(lines.size(), 300);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ERROR \\[print\\] No se pudo imprimir: sin papel$"))
                    .match(lines.first())
                    .hasMatch())
        << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Enviado sell #1"))); // the oldest left the log
    // The same item, now one row lower, shows that the new line was inserted above and the list
    // was not rebuilt.
    EXPECT_EQ(list->item(1), previousTop); // shown lines stay where they are, below the new one
    EXPECT_EQ(list->item(0)->foreground().color(), ui::palette::danger);
    EXPECT_EQ(list->item(1)->foreground().color(), ui::palette::ink);

    // Each line is its own element of the accessibility tree, named by its text.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(tree);
    QStringList spoken;
    // The tree may hold children that are not lines, and a child can be null, so names are
    // collected and then searched, not compared by position.
    for (int i = 0; i < tree->childCount(); ++i)
        if (QAccessibleInterface* child = tree->child(i))
            spoken.append(child->text(QAccessible::Name));
    EXPECT_TRUE(spoken.contains(lines.first()));
    EXPECT_TRUE(spoken.contains(lines.last()));

    QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
    // Checked without a wait: the title must follow the clearing at once.
    EXPECT_EQ(screen->logTitle(), QStringLiteral("Registro de eventos (0)"));
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("logEmpty"))->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("logEmpty"))->text(),
              QStringLiteral("Sin eventos registrados."));

    // Closed, the screen no longer listens.
    screen.reset();
    // Logged after the screen is destroyed: a listener left behind would be called on a dead
    // object. The log was just cleared, so this entry is the only one.
    logger().warn(QStringLiteral("connectivity"), QStringLiteral("Servidor no responde → offline"));
    EXPECT_EQ(logger().entries().size(), 1);
}
