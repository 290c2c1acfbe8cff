/*
 * Exercises the HTTP client against a scripted server on this machine: URLs and headers, error
 * texts, retries, deadlines, the permitted origins, the health probe, and how numbers are written
 * and read. A typical test sets a script, blocks on one call through awaitTask, then looks at the
 * requests the server recorded or the exception that came back. HTTP answers with a failing status
 * are expected as ApiError, and calls that got no usable answer as OfflineError. A script stays in
 * force until the next one replaces it, and requests pile up until clearRequests. The tests
 * shorten the shared timings as they need; the fixture puts the defaults back.
 */
#include "lib/api.h"
#include "lib/clock.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace vdr;
using namespace vdr::test;
namespace json = boost::json;

namespace {

// The server is declared before the client because the client is built from its origin. Members
// are destroyed in reverse order, so the server is still there while the client shuts down.
class ApiClientTest : public ::testing::Test {
protected:
    ApiClientTest() : client(server.origin()) {
        // Without this, api_base would not be pointed at the scripted server, which stands in as
        // the testing origin.
        client.useTestOrigin();
        timings().retryBackoffMs = 300;
        timings().requestTimeoutMs = 20000;
    }
    // The timings are shared state outside the fixture, so values left by one test would reach the
    // next.
    ~ApiClientTest() override { timings() = Timings{}; }

    // The script copies the status, body and type, because it runs for later requests, after this
    // function has returned.
    void reply(int status, QByteArray body, QByteArray type = "application/json") {
        server.setScript([=](const RecordedRequest&) {
            ScriptedReply r{status, body};
            r.contentType = type;
            return r;
        });
    }

    // Runs a call and answers the exception it threw (or nothing).
    template <typename F> std::exception_ptr failureOf(F&& call) {
        // Takes a callable instead of a finished task, so that an exception thrown while the task
        // is being made is caught here as well.
        try {
            vdr::test::awaitTask(call());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    ScriptedServer server;
    TestClient client;
};

// Answers the exception as an E, or nullptr when there was none or it is of another type.
// Rethrowing is the way to look inside an exception_ptr, and it lets a class derived from E match
// too.
template <typename E> const E* as(const std::exception_ptr& p) {
    try {
        if (p)
            std::rethrow_exception(p);
    } catch (const E& e) {
        // A copy that outlives the catch block. There is one slot per type and thread, so the
        // returned pointer is good until the next match for the same E; read it before asking
        // again.
        static thread_local std::optional<E> kept;
        kept.emplace(e);
        return &*kept;
    } catch (...) {
    }
    return nullptr;
}

// A call left running on its own, to see whether it ends.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};
// The parameters are taken by value because the coroutine goes on after the caller's statement has
// ended. The shared Outcome stays valid even if the test gives up waiting first.
QCoro::Task<> postInBackground(std::string path, json::value body, std::shared_ptr<Outcome> out) {
    try {
        co_await api().post(std::move(path), std::move(body));
    } catch (...) {
        // Nobody awaits this task, so the exception is kept for the test to read.
        out->error = std::current_exception();
    }
    // Set last: whoever sees done as true can rely on error being final.
    out->done = true;
}

} // namespace

TEST_F(ApiClientTest, ComposesUrlAndHeadersFromTheSettings) {
    reply(200, R"({"ok":1})");
    EXPECT_EQ(vdr::test::awaitTask(api().get("/connector/api/unit")), json::value({{"ok", 1}}));
    // The path works with or without its leading slash; both calls must reach the same target.
    EXPECT_EQ(vdr::test::awaitTask(api().get("connector/api/unit")), json::value({{"ok", 1}}));
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.target, "/connector/api/unit");
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_FALSE(r.hasHeader("authorization")); // no token: no header at all
        EXPECT_FALSE(r.hasHeader("x-tenant"));
    }

    // The settings are changed on a running client, and the next call has to pick them up.
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.token, "tok-1"));
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.tenant, "demo"));
    server.clearRequests();
    vdr::test::awaitTask(api().post("api/x", json::value{{"a", 1}}));
    // An anonymous call leaves out both the token and the tenant although both are stored by now.
    vdr::test::awaitTask(api().post("api/pos/auth/login", json::value{{"u", "x"}}, /*anonymous=*/true));
    vdr::test::awaitTask(api().del("api/y"));
    const auto& reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(reqs[0].header("x-tenant"), "demo");
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    EXPECT_FALSE(reqs[1].hasHeader("authorization"));
    EXPECT_FALSE(reqs[1].hasHeader("x-tenant"));
    EXPECT_EQ(reqs[2].method, "DELETE");
    EXPECT_TRUE(reqs[2].body.isEmpty());
    // The content type is sent even though this request has no body.
    EXPECT_EQ(reqs[2].header("content-type"), "application/json");
}

TEST_F(ApiClientTest, ReadsBodiesAndErrorMessages) {
    reply(200, "");
    // An empty body reads as JSON null, and one that is not JSON, like the next, as a plain
    // string.
    EXPECT_TRUE(vdr::test::awaitTask(api().get("a")).is_null());
    reply(200, "plain text", "text/plain");
    EXPECT_EQ(vdr::test::awaitTask(api().get("a")), json::value("plain text"));
    reply(200, QByteArray("\xff\xfe not utf8"), "text/plain");
    // Bytes that are not valid UTF-8 must still give a string instead of an exception.
    EXPECT_TRUE(vdr::test::awaitTask(api().get("a")).is_string());
    // Read as text first: a byte-order mark is dropped, stray bytes become U+FFFD.
    reply(200, QByteArray("\xef\xbb\xbf{\"data\":[1]}"));
    EXPECT_EQ(vdr::test::awaitTask(api().get("a")), *vdr::parseJson(R"({"data":[1]})"));
    reply(200, QByteArray("{\"name\":\"caf\xe9\"}"));
    EXPECT_EQ(vdr::test::awaitTask(api().get("a")), *vdr::parseJson("{\"name\":\"caf\xef\xbf\xbd\"}"));

    struct Case {
        int status;
        QByteArray body;
        std::string message;
    };
    // The order of preference for the message: the first text of the first field under "errors",
    // then "message", then "error.message", and last "HTTP" with the status. An "errors" entry
    // that is not a list, or a body that is no object, falls through to that last form.
    const Case cases[] = {
        {422, R"({"errors":{"name":["Falta el nombre","Muy corto"],"mobile":["x"]}})", "Falta el nombre"},
        {400, R"({"message":"Malo","error":{"message":"otro"}})", "Malo"},
        {404, R"({"error":{"message":"No existe"}})", "No existe"},
        {403, R"({"errors":{"name":"not a list"}})", "HTTP 403"},
        {409, R"(["x"])", "HTTP 409"},
        {500, "<html>oops</html>", "HTTP 500"},
    };
    for (const Case& c : cases) {
        reply(c.status, c.body, c.body.startsWith('<') ? "text/html" : "application/json");
        timings().retryBackoffMs = 1;
        const auto failure = failureOf([&] { return api().post("w"); });
        const auto* error = as<ApiError>(failure);
        ASSERT_NE(error, nullptr) << c.status;
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->message(), c.message);
    }
}

TEST_F(ApiClientTest, RetriesTransientReadsWithBackOffAndStaysQuietUntilTheLast) {
    QSignalSpy down(&client.services().events(), &host::Events::serverDown);
    reply(503, R"({"message":"busy"})");
    QElapsedTimer timer;
    timer.start();
    const auto failure = failureOf([&] { return api().get("a"); });
    // Qt's coarse timers may fire 5% early, and 900 ms less 5% is 855, still above this bound.
    EXPECT_GE(timer.elapsed(), 850); // 300 ms then 600 ms between the three attempts
    ASSERT_NE(as<ApiError>(failure), nullptr);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(down.count(), 0); // an HTTP answer is no network failure

    server.clearRequests();
    reply(404, "{}");
    EXPECT_NE(as<ApiError>(failureOf([&] { return api().get("a"); })), nullptr);
    EXPECT_EQ(server.requests().size(), 1u); // definitive, never retried
    server.clearRequests();
    EXPECT_NE(as<ApiError>(failureOf([&] { return api().post("a"); })), nullptr);
    EXPECT_EQ(server.requests().size(), 1u); // writes are never retried

    // A connection that closes without an answer: attempts sent silently raise nothing; the read
    // as a whole raises server-down once, on its last attempt. (Qt itself may resend a request
    // once when a kept-alive connection closes, so the server can see more than three.)
    timings().retryBackoffMs = 1;
    server.setScript([](const RecordedRequest&) { return ScriptedReply{.closeWithoutAnswer = true}; });
    server.clearRequests();
    RequestOptions silent;
    // Suppresses the server-down event, not the exception: the caller still gets its OfflineError.
    silent.silentOffline = true;
    EXPECT_NE(as<OfflineError>(failureOf([&] { return apiFetch("a", silent); })), nullptr);
    EXPECT_EQ(down.count(), 0);
    server.clearRequests();
    EXPECT_NE(as<OfflineError>(failureOf([&] { return api().get("a"); })), nullptr);
    EXPECT_GE(server.requests().size(), 3u);
    // Three failed attempts make one event, so the user is not told about a failure that a retry
    // might still mend.
    EXPECT_EQ(down.count(), 1);
}

TEST_F(ApiClientTest, NetworkFailuresBecomeOfflineErrors) {
    QSignalSpy down(&client.services().events(), &host::Events::serverDown);
    // Time-out before the head arrives.
    timings().requestTimeoutMs = 150;
    server.setScript(
        [](const RecordedRequest&) { return ScriptedReply{.status = 200, .body = "{}", .delayMs = 2000}; });
    // A post is attempted once, so one time-out makes exactly one event; a get would go through
    // its retries first.
    EXPECT_NE(as<OfflineError>(failureOf([&] { return api().post("slow"); })), nullptr);
    EXPECT_EQ(down.count(), 1);
    timings().requestTimeoutMs = 20000;

    // The connection breaks in the middle of the body.
    server.setScript([](const RecordedRequest&) {
        // The 200 has already arrived when the connection drops, so a good status alone must not
        // count as an answer.
        return ScriptedReply{.status = 200, .body = QByteArray(4000, 'x'), .dropMidBody = true};
    });
    EXPECT_NE(as<OfflineError>(failureOf([&] { return api().post("half"); })), nullptr);

    // A caller's cancellation counts like a time-out and can be silent.
    server.setScript(
        [](const RecordedRequest&) { return ScriptedReply{.status = 200, .body = "{}", .delayMs = 2000}; });
    auto signal = host::makeAbortSignal();
    // The signal is also the timer's context object, so the timer is dropped if the signal goes
    // first and the raw pointer is never used after that. 50 ms falls well before the answer at
    // 2000 ms.
    QTimer::singleShot(50, signal.get(), [s = signal.get()] { s->abort(); });
    RequestOptions options;
    options.signal = signal;
    options.silentOffline = true;
    // The cases above have already raised events, so the count is compared with its value here,
    // not with zero.
    const int before = down.count();
    EXPECT_NE(as<OfflineError>(failureOf([&] { return apiFetch("cancel", options); })), nullptr);
    EXPECT_EQ(down.count(), before);
}

TEST_F(ApiClientTest, TheDeadlineCoversTheWholeAnswer) {
    // The head arrives at once, half the body, then nothing: the request still ends by its
    // deadline, as an unreachable server.
    QSignalSpy down(&client.services().events(), &host::Events::serverDown);
    timings().requestTimeoutMs = 300;
    server.setScript([](const RecordedRequest&) {
        return ScriptedReply{.status = 200, .body = QByteArray(4000, ' '), .stallBody = true};
    });
    // Run in the background because awaitTask would block along with a call that hangs; this way
    // the bound below fails the test instead.
    auto outcome = std::make_shared<Outcome>();
    postInBackground("stalled", json::value{{"a", 1}}, outcome);
    // A bound for a hang, not a measure of speed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000)) << "the stalled body held the caller";
    EXPECT_NE(as<OfflineError>(outcome->error), nullptr);
    EXPECT_EQ(down.count(), 1);

    // A read times out the same way on each attempt.
    timings().retryBackoffMs = 1;
    // Each attempt has its own 300 ms, so with three attempts this call takes about a second.
    EXPECT_NE(as<OfflineError>(failureOf([&] { return api().get("stalled"); })), nullptr);
}

TEST_F(ApiClientTest, ABodylessWriteSaysItsLengthIsZero) {
    reply(200, "{}");
    vdr::test::awaitTask(api().post("api/pos/auth/logout"));
    vdr::test::awaitTask(api().put("api/x"));
    vdr::test::awaitTask(api().post("api/y", json::value{{"a", 1}}));
    const auto& reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The first two requests are the post and the put without a body. Servers may answer 411 to a
    // write that does not state its length, so the zero has to be sent explicitly.
    for (int i : {0, 1}) {
        EXPECT_EQ(reqs[i].header("content-length"), "0") << reqs[i].method.toStdString();
        EXPECT_TRUE(reqs[i].body.isEmpty());
        EXPECT_FALSE(reqs[i].hasHeader("transfer-encoding"));
    }
    // {"a":1} is 7 bytes long.
    EXPECT_EQ(reqs[2].header("content-length"), "7");
    EXPECT_EQ(reqs[2].body, R"({"a":1})");
}

TEST_F(ApiClientTest, RefusesUrlsOutsideTheTwoOriginsWithoutTraffic) {
    struct Case {
        const char* base;
    };
    const QString plainToSecure = QStringLiteral("http://erp.example.test"); // http to the https origin
    const QString otherPort = QStringLiteral("http://127.0.0.1:1");          // same host, other port
    const QString otherHost = QStringLiteral("https://evil.example.test");
    // Scheme, host and port are those of the permitted server; the user part alone must be enough
    // to refuse it.
    const QString userInfo = server.origin().replace("http://", "http://user@"); // credentials smuggled in
    for (const QString& base : {plainToSecure, otherPort, otherHost, userInfo}) {
        vdr::test::awaitTask(secureStore().set(STORE_KEYS.apiBase, json::value(base.toStdString())));
        server.clearRequests();
        // A refusal looks to the caller like an unreachable server, with the same exception type.
        EXPECT_NE(as<OfflineError>(failureOf([&] { return api().post("x"); })), nullptr)
            << base.toStdString();
        EXPECT_TRUE(server.requests().empty());
    }

    // A redirect that leaves the scope is refused too.
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.apiBase, json::value(server.origin().toStdString())));
    server.setScript([](const RecordedRequest&) {
        ScriptedReply r{302, {}};
        r.headers = {{"Location", "https://evil.example.test/steal"}};
        return r;
    });
    EXPECT_NE(as<OfflineError>(failureOf([&] { return api().post("redirect"); })), nullptr);
}

TEST_F(ApiClientTest, HealthProbeChecksTheMarkerThenFallsBackToTheSession) {
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.token, "tok"));
    // Scripts both steps of the probe: /api/health gets the first pair, and any other target gets
    // the fallback status and body. The recorded requests are cleared too, so the counts below
    // start from zero.
    auto script = [this](QByteArray health, QByteArray healthType, int fallbackStatus, QByteArray fallback) {
        server.setScript([=](const RecordedRequest& r) {
            ScriptedReply reply;
            if (r.target == "/api/health") {
                reply.body = health;
                reply.contentType = healthType;
            } else {
                reply.status = fallbackStatus;
                reply.body = fallback;
            }
            return reply;
        });
        server.clearRequests();
    };
    script(R"({"service":"vdr-erp","ok":true})", "application/json", 200, "{}");
    EXPECT_TRUE(vdr::test::awaitTask(pingHealth()));
    // The marker settles it, so there is no second request, and the first one carries no token.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
    EXPECT_FALSE(server.requests()[0].hasHeader("content-type"));

    // "ok" is the string "true" here, not the boolean, so the marker does not match. The probe
    // then asks for the business details with the stored token, and a JSON object under "data"
    // counts as healthy.
    script(R"({"service":"vdr-erp","ok":"true"})", "application/json", 200, R"({"data":{}})");
    EXPECT_TRUE(vdr::test::awaitTask(pingHealth()));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/connector/api/business-details");
    EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer tok");

    // A page that answers 200 to any address must not pass for the service, in either step.
    script("<html>parked</html>", "text/html", 200, "<html>parked</html>");
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth()));
    // Valid JSON without the marker leads to the fallback, where the refused session makes the
    // probe fail.
    script("{}", "application/json", 401, R"({"message":"no"})");
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth()));
    script("{broken", "application/json", 200, R"({"data":1})");
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth())); // claims JSON but is not

    // One deadline covers the whole probe; the probe never raises server-down.
    QSignalSpy down(&client.services().events(), &host::Events::serverDown);
    server.setScript(
        [](const RecordedRequest&) { return ScriptedReply{.status = 200, .body = "{}", .delayMs = 3000}; });
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth(150)));
    EXPECT_EQ(down.count(), 0);
    // 200 ms for the probe and 200 ms for the fallback each fit in 300 ms, but not together.
    server.setScript([](const RecordedRequest& r) {
        if (r.target.contains("business-details"))
            return ScriptedReply{.status = 200, .body = R"({"data":{}})", .delayMs = 200};
        // Valid JSON without the marker, so the probe moves on to the fallback with about 100 of
        // its 300 ms left.
        return ScriptedReply{.status = 200, .body = "{}", .delayMs = 200};
    });
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth(300)));
}

TEST_F(ApiClientTest, HealthTimeoutComesFromTheSettingWhenPositive) {
    server.setScript(
        [](const RecordedRequest&) { return ScriptedReply{.status = 200, .body = "{}", .delayMs = 4000}; });
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.healthTimeout, 100));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(vdr::test::awaitTask(pingHealth()));
    EXPECT_LT(timer.elapsed(), 3000); // long before the answer: the setting's 100 ms applied
    // A zero or negative time-out would end a probe before any answer could come.
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.healthTimeout, -5)); // ignored: the default applies
    server.setScript([](const RecordedRequest&) {
        return ScriptedReply{.status = 200, .body = R"({"service":"vdr-erp","ok":true})", .delayMs = 200};
    });
    // The answer takes 200 ms, more than the 100 ms set before, so success also shows that the
    // earlier value no longer applies.
    EXPECT_TRUE(vdr::test::awaitTask(pingHealth()));
}

TEST(Qs, EncodesInOrderDroppingNullAndEmpty) {
    // Null and the empty string drop out together with their names.
    EXPECT_EQ(qs(json::object{{"page", 1}, {"name", ""}, {"location_id", nullptr}, {"per_page", 50}}),
              "?page=1&per_page=50");
    // Zero and false are values and stay in. A list becomes one parameter joined with commas,
    // written %2C, and a space becomes a plus sign.
    EXPECT_EQ(qs(json::object{
                  {"q", "café con leche & pan"}, {"n", 0}, {"b", false}, {"ids", json::array{1, 2.5, "x"}}}),
              "?q=caf%C3%A9+con+leche+%26+pan&n=0&b=false&ids=1%2C2.5%2Cx");
    // With nothing left to send there is no question mark either, so the result can be appended to
    // a path as it is.
    EXPECT_EQ(qs(json::object{}), "");
    EXPECT_EQ(qs(json::object{{"a", nullptr}}), "");
}

// Boost.JSON's own serializer writes doubles in exponent form, 100000.0 as 1E5. Decimal text, JSON
// text and query strings are each held to the plain form here.
TEST(WireNumbers, AreWrittenAsPlainDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100000.0, "100000"},
        {1e21, "1000000000000000000000"},
        {-2.5e6, "-2500000"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123456789.125, "123456789.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimalText(c.value), c.text);
        // "100000" parses as an integer and "12.5" as a double, so to_number brings both to the
        // same type before comparing.
        EXPECT_EQ(parseJson(decimalText(c.value)).value().to_number<double>(),
                  c.value); // reads back the same
        EXPECT_EQ(toJsonText(json::value{{"amount", c.value}}), std::string(R"({"amount":)") + c.text + "}");
        EXPECT_EQ(qs(json::object{{"n", c.value}}), std::string("?n=") + c.text);
    }
    // Numbers inside a list go through the same formatting as single ones.
    EXPECT_EQ(qs(json::object{{"ids", json::array{100000.0, 2}}}), "?ids=100000%2C2");
}

TEST_F(ApiClientTest, RequestBodiesCarryPlainDecimals) {
    reply(200, "{}");
    vdr::test::awaitTask(api().post("api/x", json::value{{"amount", 100000.0}, {"qty", 0.5}}));
    ASSERT_EQ(server.requests().size(), 1u);
    // The rule has to hold for the bytes the server receives, not just for the helper functions.
    EXPECT_EQ(server.requests()[0].body, R"({"amount":100000,"qty":0.5})");
}

TEST(WireNumbers, IdsReadWithAnOptionalPlusSign) {
    struct Case {
        const char* text;
        std::optional<double> id;
    };
    // The texts are JSON with their quotes, so each one parses to a string. Blanks around the
    // number are ignored and one sign may stand directly before the digits; a second sign, a blank
    // after the plus or a trailing plus gives no id.
    const Case cases[] = {
        {R"("+58")", 58},
        {R"(" +58 ")", 58},
        {R"("-3")", -3},
        {R"("58")", 58},
        {R"("+")", std::nullopt},
        {R"("+-5")", std::nullopt},
        {R"("++5")", std::nullopt},
        {R"("+ 5")", std::nullopt},
        {R"("5+")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json::value v = parseJson(c.text).value();
        EXPECT_EQ(numericId(&v), c.id);
    }
    // A sale answer whose id is written with a plus sign confirms the sale.
    const json::value answer = parseJson(R"({"data":{"id":"+58"}})").value();
    // The search for the id and the parsed sale must agree: if either missed the plus sign, a sale
    // the server had accepted would look unconfirmed.
    EXPECT_EQ(findSellId(answer), 58);
    const Sell sale = parseSellResult(answer);
    EXPECT_FALSE(sale.isUnconfirmed());
    EXPECT_EQ(sale.id(), 58);
}
