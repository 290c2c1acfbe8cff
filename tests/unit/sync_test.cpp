#include "host/services.h"
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/offline_db.h"
#include "lib/outbox.h"
#include "lib/query/query_client.h"
#include "lib/sync.h"
#include "offline_fixture.h"

#include <QCoro/QCoroTimer>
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

    // The idempotency key of a sale or payment request.
    static std::string keyOf(const RecordedRequest& r) {
        const json::value body = parsed(r.body);
        if (const json::value* sells = member(body, "sells");
            sells && sells->is_array() && !sells->get_array().empty())
            return stringMember(sells->get_array()[0], "idempotency_key").value_or("");
        return stringMember(body, "idempotency_key").value_or("");
    }

    // Sales and payments answer as confirmed unless their key is listed as refused, as a dropped
    // connection or as meeting an unwell server.
    ScriptedReply answer(const RecordedRequest& r) {
        if (r.target.startsWith("/api/health"))
            return healthUp();
        const std::string key = keyOf(r);
        if (key == dropKey)
            return noAnswer();
        if (key == refusedKey)
            return ScriptedReply::json(200, R"([{"error":{"message":"Stock insuficiente"}}])");
        if (key == busyKey)
            return busyReply;
        if (r.target.endsWith("/attach-register"))
            return attachReply;
        if (r.target.startsWith("/connector/api/sell"))
            return ScriptedReply::json(200, R"({"data":{"id":900}})");
        if (r.target.contains("/payment"))
            return ScriptedReply::json(200, R"({"data":{"id":5,"total_paid":"10.00"}})");
        return ScriptedReply::json(404, R"({"message":"no"})");
    }

    // Keys of the sales and payments posted, in the order they reached the server.
    std::vector<std::string> sentKeys() const {
        std::vector<std::string> keys;
        for (const auto& r : server.requests())
            if (r.method == "POST" && !r.target.endsWith("/attach-register"))
                keys.push_back(keyOf(r));
        return keys;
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
    ScriptedReply busyReply = ScriptedReply::json(503, R"({"message":"En mantenimiento"})");
    ScriptedReply attachReply = ScriptedReply::json(200, R"({"success":true})");
};

// Signs in as someone else without the pass knowing, as the login screen would.
QCoro::Task<> switchSession(std::string token, std::string tenant) {
    co_await secureStore().set(STORE_KEYS.token, json::value(json::string(token)));
    co_await secureStore().set(STORE_KEYS.tenant, json::value(json::string(tenant)));
}

QCoro::Task<json::value> signInThenSend(ReplayHandler original, json::value payload, json::object meta,
                                        ReplayTarget target) {
    co_await switchSession("tok-2", "other");
    co_return co_await original(std::move(payload), std::move(meta), std::move(target));
}

QCoro::Task<json::value> stalled(int ms) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return json::value{{"data", {{"id", 1}}}};
}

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

TEST_F(SyncTest, AnUnwellServerPutsTheItemBackAndEndsThePassSoNothingOvertakesIt) {
    // A 5xx, a 429 or an answer that is not the ERP's (a maintenance page with 200, an empty body)
    // confirms nothing and refuses nothing: the item waits, with its key, and so does what follows.
    ScriptedReply page{200, "<html><body>En mantenimiento</body></html>"};
    page.contentType = "text/html";
    const ScriptedReply replies[] = {ScriptedReply::json(503, R"({"message":"En mantenimiento"})"),
                                     ScriptedReply::json(500, ""),
                                     ScriptedReply::json(429, R"({"message":"Demasiadas solicitudes"})"),
                                     page, ScriptedReply::json(200, "")};
    json::value payment{{"amount", 10}, {"method", "cash"}, {"idempotency_key", busyKey}};
    int round = 0;
    for (const ScriptedReply& reply : replies) {
        SCOPED_TRACE(std::to_string(reply.status) + " " + reply.body.toStdString());
        server.clearRequests();
        busyKey = "busy";
        busyReply = reply;
        const std::string a = "a" + std::to_string(round), c = "c" + std::to_string(round);
        queue(a);
        // Every other round the unwell answer meets a payment rather than a sale.
        const qint64 b = round % 2 ? wait(outbox().enqueue(kOutboxKindPayment, payment,
                                                           {{"transactionId", 42}}, std::string("demo")))
                                   : queue(busyKey);
        const qint64 cId = queue(c);
        pass();

        const auto left = items();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].id, b);
        EXPECT_EQ(left[0].status, "pending");
        EXPECT_EQ(left[0].attempts, 2);
        EXPECT_EQ(left[1].id, cId);
        EXPECT_EQ(left[1].attempts, 0); // not sent ahead of b
        EXPECT_FALSE(useSync().lastError());
        EXPECT_EQ(useSync().pending(), 2);
        EXPECT_FALSE(useSync().syncing());

        busyKey = "well again";
        pass();
        EXPECT_TRUE(items().empty());
        EXPECT_EQ(sentKeys(), (std::vector<std::string>{a, "busy", "busy", c}));
        ++round;
    }
}

TEST_F(SyncTest, ReplaysInTheOrderQueuedEvenWhenTheClockWasSetBack) {
    for (const auto& [at, key] :
         {std::pair<qint64, const char*>{5000, "first"}, {1000, "second"}, {3000, "third"}}) {
        clock::setForTesting([at] { return at; });
        queue(key);
    }
    clock::setForTesting({});
    pass();
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(SyncTest, AnItemIsReplayedOnlyToTheServerItWasQueuedFor) {
    // Production is this test's server; the testing server answers everything.
    ScriptedServer testing(
        [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"data":{"id":1}})"); });
    client.reset();
    client = std::make_unique<TestClient>(testing.origin(), server.origin());
    signIn();
    useConnectivity().markDown();
    ASSERT_TRUE(
        wait(createSell(json::object{{"location_id", 1}, {"idempotency_key", "at-production"}})).isOffline());

    // The login screen's switch to testing, and a sign-in there under the same tenant name.
    client->useTestOrigin();
    signIn();
    pass();
    pass();
    EXPECT_TRUE(testing.requests().empty());
    auto left = items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].status, "pending");
    EXPECT_EQ(left[0].attempts, 0);
    EXPECT_EQ(useSync().pending(), 1);
    EXPECT_EQ(useSync().held(), 1);
    int told = 0;
    for (const LogEntry& e : logsOf(QStringLiteral("sync")))
        told += e.level == LogLevel::Warn && e.message.contains(QStringLiteral("otro servidor"));
    EXPECT_EQ(told, 1); // visible, once

    // Back on production it goes.
    wait(secureStore().remove(STORE_KEYS.apiBase));
    signIn();
    pass();
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"at-production"}));
    EXPECT_EQ(useSync().held(), 0);
}

TEST_F(SyncTest, ASignInDuringAPassNeverLendsItsSessionToAnotherItem) {
    queue("a");
    queue("b");
    queue("c");
    // Another business signs in while the first sale is out: the pass ends after it.
    bool switched = false;
    server.setScript([&](const RecordedRequest& r) {
        ScriptedReply reply = answer(r);
        if (!switched && r.target.startsWith("/connector/api/sell")) {
            switched = true;
            (void)switchSession("tok-2", "other");
            reply.delayMs = 50;
        }
        return reply;
    });
    pass();
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"a"}));
    for (const OutboxItem& item : items())
        EXPECT_EQ(item.attempts, 0);

    // A sign-in after an item was checked and before its request is built: the request still goes
    // with the session it was checked against, and the pass ends there.
    signIn();
    ReplayHandler original = useSync().handlers()[kOutboxKindSell];
    useSync().handlers()[kOutboxKindSell] = [original](json::value p, json::object m, ReplayTarget t) {
        return signInThenSend(original, std::move(p), std::move(m), std::move(t));
    };
    pass();
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].attempts, 0);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("authorization"), "Bearer tok-1") << r.target.constData();
        EXPECT_EQ(r.header("x-tenant"), "demo") << r.target.constData();
    }
}

TEST_F(SyncTest, AStalledSendEndsThePassAsUnreachableAndClearsSyncing) {
    timings().requestTimeoutMs = 200;
    struct Case {
        const char* name;
        std::function<void()> stall;
    };
    const Case cases[] = {
        {"an answer that never comes",
         [this] {
             server.setScript([this](const RecordedRequest& r) {
                 ScriptedReply reply = answer(r);
                 reply.delayMs = 1500;
                 return reply;
             });
         }},
        // As an answer whose body stalls would, below the request's own deadline.
        {"a send that never finishes",
         [] {
             useSync().handlers()[kOutboxKindSell] = [](json::value, json::object, ReplayTarget) {
                 return stalled(replayDeadlineMs() + 500);
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 a = queue("a");
        const qint64 b = queue("b");
        c.stall();
        pass();
        const auto left = items();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].id, a);
        EXPECT_EQ(left[0].status, "pending");
        EXPECT_EQ(left[0].attempts, 2);
        EXPECT_EQ(left[1].id, b);
        EXPECT_EQ(left[1].attempts, 0);
        EXPECT_FALSE(useSync().syncing());
        QTest::qWait(600); // let the abandoned send end before its handler goes
        wait(outbox().remove(a));
        wait(outbox().remove(b));
    }
}

TEST_F(SyncTest, AReplayedSaleIsLinkedToTheRegisterStillOpenOnThisDevice) {
    wait(secureStore().set("pos_open_register", json::value{{"id", 8}, {"locationId", 1}}));
    wait(outbox().enqueue(kOutboxKindSell, saleBody("at-8"), {}, std::string("demo"), qint64(8)));
    // A ticket parked at the same register: it counts there only once someone charges it.
    const json::value held{
        {"sells",
         json::array{
             {{"location_id", 1}, {"idempotency_key", "held-8"}, {"status", "draft"}, {"is_suspend", 1}}}}};
    wait(outbox().enqueue(kOutboxKindSell, held, {}, std::string("demo"), qint64(8)));
    wait(outbox().enqueue(kOutboxKindSell, saleBody("at-7"), {}, std::string("demo"),
                          qint64(7))); // since closed
    wait(outbox().enqueue(kOutboxKindSell, saleBody("none"), {}, std::string("demo")));
    pass();
    std::vector<QByteArray> targets;
    for (const auto& r : server.requests())
        targets.push_back(r.target);
    EXPECT_EQ(targets,
              (std::vector<QByteArray>{"/connector/api/sell", "/api/pos/sell/900/attach-register",
                                       "/connector/api/sell", "/connector/api/sell", "/connector/api/sell"}));
    EXPECT_EQ(server.requests()[1].body, "{}");
    EXPECT_EQ(server.requests()[1].header("x-tenant"), "demo");

    // A link the server refuses costs only the link.
    attachReply = ScriptedReply::json(422, R"({"message":"No tienes una caja abierta."})");
    wait(outbox().enqueue(kOutboxKindSell, saleBody("again"), {}, std::string("demo"), qint64(8)));
    pass();
    EXPECT_TRUE(items().empty());
    EXPECT_FALSE(useSync().lastError());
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

TEST_F(SyncTest, UnknownKindsFailWithTheirNameAndPaymentsGoToTheirTransactionAndStaleItsFigures) {
    wait(outbox().enqueue("refund", json::value{{"amount", 1}}, {}, std::string("demo")));
    json::value payment{{"amount", 10}, {"method", "cash"}, {"idempotency_key", "pay-1"}};
    wait(outbox().enqueue(kOutboxKindPayment, payment, {{"transactionId", 42}}, std::string("demo")));
    wait(outbox().enqueue(kOutboxKindPayment, payment, {}, std::string("demo")));
    const QueryKey ageing{"ageing", "sells"};
    const QueryKey taxes{"taxes"};
    queryClient().setQueryData(ageing, json::array{});
    queryClient().setQueryData(taxes, json::array{});
    pass();
    // The payment that reached the server changed the balances: they are read again, not the rest.
    EXPECT_TRUE(queryClient().isStale(ageing));
    EXPECT_FALSE(queryClient().isStale(taxes));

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
