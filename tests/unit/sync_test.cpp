#include "host/services.h"
#include "lib/erp/sales.h"
#include "lib/offline_db.h"
#include "lib/outbox.h"
#include "lib/sync.h"
#include "offline_fixture.h"

#include <QTest>

using namespace vdr;
using namespace vdr::test;

namespace {

json::value saleBody(const std::string& key) {
    return json::value{{"sells", json::array{{{"location_id", 1}, {"idempotency_key", key}}}}};
}

class SyncTest : public OfflineTest {
protected:
    void SetUp() override {
        OfflineTest::SetUp();
        signIn();
        server.setScript([this](const RecordedRequest& r) { return answer(r); });
    }

    // Sales answer with their id unless their key is listed as refused or as a dropped connection.
    ScriptedReply answer(const RecordedRequest& r) {
        if (r.target.startsWith("/api/health"))
            return healthUp();
        const json::value body = parsed(r.body);
        const json::value* sale = nullptr;
        if (const json::value* sells = member(body, "sells");
            sells && sells->is_array() && !sells->get_array().empty())
            sale = &sells->get_array()[0];
        const std::string key = sale ? stringMember(*sale, "idempotency_key").value_or("") : "";
        if (key == dropKey)
            return noAnswer();
        if (key == refusedKey)
            return ScriptedReply::json(200, R"([{"error":{"message":"Stock insuficiente"}}])");
        if (key == busyKey)
            return ScriptedReply::json(503, R"({"message":"En mantenimiento"})");
        if (r.target.startsWith("/connector/api/sell"))
            return ScriptedReply::json(200, R"({"data":{"id":900}})");
        if (r.target.contains("/payment"))
            return ScriptedReply::json(200, R"({"data":{"id":5,"total_paid":"10.00"}})");
        return ScriptedReply::json(404, R"({"message":"no"})");
    }

    qint64 queue(const std::string& key, std::optional<std::string> tenant = std::string("demo")) {
        return wait(outbox().enqueue(kOutboxKindSell, saleBody(key), {}, tenant));
    }
    std::vector<OutboxItem> items() { return wait(outbox().all()); }
    void pass() { wait(useSync().sync()); }
    int postsTo(const char* path) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.method == "POST" && r.target.startsWith(path))
                ++n;
        return n;
    }

    std::string refusedKey = "refused";
    std::string dropKey = "dropped";
    std::string busyKey = "busy";
};

TEST_F(SyncTest, ARefusedItemStaysFailedAndThePassGoesOn) {
    const qint64 a = queue("a");
    const qint64 b = queue(refusedKey);
    const qint64 c = queue("c");
    pass();

    const auto left = items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, b);
    EXPECT_EQ(left[0].status, "failed");
    EXPECT_EQ(left[0].error, std::optional<std::string>("Stock insuficiente"));
    EXPECT_EQ(left[0].attempts, 2); // syncing, then failed
    EXPECT_EQ(useSync().lastError(), std::optional<QString>(QStringLiteral("Stock insuficiente")));
    EXPECT_EQ(useSync().pending(), 1);
    EXPECT_FALSE(useSync().syncing());

    QStringList lines;
    for (const LogEntry& e : logsOf(QStringLiteral("sync")))
        lines << logLevelName(e.level) + ' ' + e.message;
    EXPECT_EQ(lines, (QStringList{QStringLiteral("info Sincronizando 3 en cola"),
                                  QStringLiteral("info Enviado sell #%1").arg(a),
                                  QStringLiteral("error Falló sell #%1: Stock insuficiente").arg(b),
                                  QStringLiteral("info Enviado sell #%1").arg(c)}));
    const LogEntry failure = logsOf(QStringLiteral("sync")).at(2);
    ASSERT_TRUE(failure.data);
    EXPECT_EQ(member(*failure.data, "id")->as_int64(), b);
    EXPECT_EQ(*member(*failure.data, "payload"), saleBody(refusedKey));

    // A failed item is tried again on every later pass, and lastError starts empty each time.
    refusedKey = "none";
    pass();
    EXPECT_TRUE(items().empty());
    EXPECT_FALSE(useSync().lastError());
    EXPECT_EQ(useSync().pending(), 0);
}

TEST_F(SyncTest, ALostConnectionEndsThePassAndPutsTheItemBack) {
    queue("a");
    const qint64 b = queue(dropKey);
    const qint64 c = queue("c");
    pass();

    const auto left = items();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, b);
    EXPECT_EQ(left[0].status, "pending");
    EXPECT_EQ(left[0].attempts, 2);
    EXPECT_EQ(left[1].id, c);
    EXPECT_EQ(left[1].attempts, 0); // untouched
    EXPECT_FALSE(useSync().lastError());
    EXPECT_EQ(useSync().pending(), 2);
    EXPECT_EQ(logsOf(QStringLiteral("sync")).size(), 2); // the opening line and one "Enviado"
}

TEST_F(SyncTest, AServerErrorFailsOnlyThatItemAndThePassGoesOn) {
    // One sale the server keeps answering with 503 must not hold back everything queued after it.
    queue("a");
    const qint64 b = queue(busyKey);
    queue("c");
    pass();
    const auto left = items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, b);
    EXPECT_EQ(left[0].status, "failed");
    EXPECT_EQ(left[0].error, std::optional<std::string>("En mantenimiento"));
    EXPECT_EQ(useSync().lastError(), std::optional<QString>(QStringLiteral("En mantenimiento")));
    EXPECT_EQ(useSync().pending(), 1);
    EXPECT_EQ(postsTo("/connector/api/sell"), 3);

    busyKey = "none";
    pass();
    EXPECT_TRUE(items().empty());
}

TEST_F(SyncTest, AnOutboxStepThatFailsCountsAsARefusalOfThatItem) {
    queue("a");
    const qint64 b = queue("b");
    queue("c");
    // The disk refuses to delete b after the server took it: b stays (failed) for the next pass,
    // whose resend the idempotency key makes harmless; c still goes.
    auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
    wait(db->execute("CREATE TRIGGER keep_b BEFORE DELETE ON outbox WHEN OLD.id = " + std::to_string(b) +
                         " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
                     {}));
    pass();
    const auto left = items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, b);
    EXPECT_EQ(left[0].status, "failed");
    ASSERT_TRUE(left[0].error);
    EXPECT_NE(left[0].error->find("disco lleno"), std::string::npos);
    EXPECT_TRUE(useSync().lastError());
    EXPECT_EQ(postsTo("/connector/api/sell"), 3);
    EXPECT_EQ(useSync().pending(), 1);
    EXPECT_FALSE(useSync().syncing());
}

TEST_F(SyncTest, UnknownKindsFailWithTheirNameAndPaymentsGoToTheirTransaction) {
    wait(outbox().enqueue("refund", json::value{{"amount", 1}}, {}, std::string("demo")));
    json::value payment{{"amount", 10}, {"method", "cash"}, {"idempotency_key", "pay-1"}};
    wait(outbox().enqueue(kOutboxKindPayment, payment, {{"transactionId", 42}}, std::string("demo")));
    wait(outbox().enqueue(kOutboxKindPayment, payment, {}, std::string("demo")));
    pass();

    const auto left = items();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].error, std::optional<std::string>("Operación en cola de tipo desconocido: \"refund\""));
    EXPECT_EQ(left[1].status, "failed"); // a payment without its transaction cannot be sent
    ASSERT_EQ(postsTo("/connector/api/transaction/42/payment"), 1);
    for (const auto& r : server.requests()) {
        if (r.target == "/connector/api/transaction/42/payment") {
            EXPECT_EQ(parsed(r.body), payment);
        }
    }
}

TEST_F(SyncTest, ASecondCallDuringAPassReturnsAtOnce) {
    queue("a");
    server.setScript([this](const RecordedRequest& r) {
        ScriptedReply reply = answer(r);
        reply.delayMs = 100;
        return reply;
    });
    auto first = useSync().sync();
    EXPECT_TRUE(useSync().syncing());
    auto second = useSync().sync();
    EXPECT_TRUE(second.isReady());
    wait(std::move(first));
    EXPECT_EQ(postsTo("/connector/api/sell"), 1);
}

TEST_F(SyncTest, AnEmptyQueueLogsNothing) {
    pass();
    EXPECT_TRUE(logsOf(QStringLiteral("sync")).isEmpty());
    EXPECT_EQ(useSync().pending(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncTest, ItemsOfAnotherSessionStayUntouchedAndStillCount) {
    queue("other-tenant", std::string("other"));
    queue("no-tenant", std::nullopt);
    queue("ours");
    pass();
    EXPECT_EQ(postsTo("/connector/api/sell"), 1);
    auto left = items();
    ASSERT_EQ(left.size(), 2u);
    for (const auto& item : left) {
        EXPECT_EQ(item.status, "pending");
        EXPECT_EQ(item.attempts, 0);
    }
    EXPECT_EQ(useSync().pending(), 2);
    // Said once, not on every pass.
    pass();
    auto heldBackLines = [this] {
        int n = 0;
        for (const LogEntry& e : logsOf(QStringLiteral("sync")))
            n += e.message.contains(QStringLiteral("se conservan"));
        return n;
    };
    EXPECT_EQ(heldBackLines(), 1);

    // Signed in without a tenant: the item queued without one goes; nothing goes without a token.
    signIn(std::nullopt);
    pass();
    EXPECT_EQ(items().size(), 1u);
    signIn(std::string("other"));
    wait(secureStore().erase(settings::token));
    pass();
    EXPECT_EQ(items().size(), 1u);
    EXPECT_EQ(postsTo("/connector/api/sell"), 2);
}

TEST_F(SyncTest, ASaleAnsweredWithoutAnIdCountsAsSent) {
    queue("a");
    server.setScript([](const RecordedRequest& r) { return ScriptedReply::json(200, "{}"); });
    pass();
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(logsOf(QStringLiteral("sell.parse")).size(), 1);
}

TEST_F(SyncTest, StartCountsDrainsAndRunsOnDeviceOnlineAndOnItsPeriodWhileOnline) {
    queue("a");
    queue(refusedKey);
    timings().syncPollMs = 40;
    int passes = 0;
    bool was = false;
    QObject scope; // the counter dies with the test body, so must the connection
    QObject::connect(&useSync(), &SyncStore::changed, &scope, [&] {
        if (useSync().syncing() && !was)
            ++passes;
        was = useSync().syncing();
    });
    startSync();
    ASSERT_TRUE(QTest::qWaitFor([this] { return items().size() == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes >= 3; }, 5000)); // the period
    EXPECT_EQ(useSync().pending(), 1);

    // No network: the period does not run passes; the network's return does, at once.
    client->services().events().setDeviceOnline(false);
    QTest::qWait(60);
    const int before = passes;
    QTest::qWait(150);
    EXPECT_EQ(passes, before);
    client->services().events().setDeviceOnline(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes > before; }, 2000));
}

} // namespace
