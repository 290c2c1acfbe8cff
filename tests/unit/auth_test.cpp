/*
 * Runs sign-in, restore, background refresh and sign-out against a local scripted HTTP server,
 * then checks three places: the request that arrived, the auth state in memory and the keys left
 * in the secure store. Fixture tests create a TestClient first and only then reach the stores
 * through free functions such as useAuth() and secureStore(). awaitTask runs a coroutine to its
 * end, but login and hydrate do not wait for the background refreshes they start, so tests either
 * hold those behind a Gate or turn them off. The last tests cover the rules for permissions,
 * display names and biometrics without a scripted server.
 */
#include "lib/api.h"
#include "lib/auth.h"
#include "lib/biometric.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// A key that was never written or has been cleared reads as JSON null, so the tests use is_null()
// as their check for absence. It cannot tell an absent key from one that holds a stored null.
json::value stored(const char* key) {
    return awaitTask(secureStore().get(key));
}

// Lets a test decide when a background refresh completes. Its signal is a plain one on purpose:
// QCoro resumes through a queued call that carries only a signal's declared arguments, so
// awaiting a private signal (one with a QPrivateSignal tag, like objectNameChanged) reads past
// them.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A refresher that answers only when its gate opens.
QCoro::Task<QStringList> gatedPermissions(Gate* gate, QStringList answer) {
    // The wait starts only when this line runs. An open() made before the refresh has started is
    // missed and leaves it pending, so tests sign in first and open the gate afterwards.
    co_await qCoro(gate, &Gate::opened);
    co_return answer;
}
QCoro::Task<json::value> gatedFel(Gate* gate, json::value answer) {
    co_await qCoro(gate, &Gate::opened);
    co_return answer;
}
QCoro::Task<QStringList> failingPermissions() {
    // The co_return below is never reached but makes this function a coroutine. Without it the
    // exception would leave at the call itself instead of travelling inside the task to whoever
    // awaits it, which is how a real refresh fails.
    throw OfflineError();
    co_return QStringList();
}

// Members are destroyed in reverse order, so the client goes before the server it talks to.
struct AuthFixture : ::testing::Test {
    ScriptedServer server;
    std::unique_ptr<TestClient> client;
    // The user carries an "extra" member and the answer an "ignored" one, neither of which sign-in
    // needs. The first test reads "extra" back to prove the user record is stored whole.
    QByteArray loginAnswer =
        R"({"token":"tok-1","tenant":"demo","user":{"id":7,"username":"ana","role":"Cajero","extra":1},
        "business":{"name":"Tienda","currency_symbol":"$"},"locations":[{"id":1,"name":"Centro"}],"ignored":true})";
    int loginStatus = 200;
    bool logoutReachable = true;

    void SetUp() override {
        // The script captures the fixture and reads loginStatus, loginAnswer and logoutReachable
        // at each request, so a test may change them between two calls without setting a new
        // script.
        server.setScript([this](const RecordedRequest& r) {
            if (r.target == "/api/pos/auth/login")
                return ScriptedReply::json(loginStatus, loginAnswer);
            if (r.target == "/api/pos/auth/logout") {
                ScriptedReply reply = ScriptedReply::json(200, "{}");
                // Closing the socket without a reply stands in for an unreachable server, yet the
                // request is still recorded and can be inspected.
                reply.closeWithoutAnswer = !logoutReachable;
                return reply;
            }
            // Other targets get a 404, so an unexpected call does not pass for a successful one.
            return ScriptedReply::json(404, "{}");
        });
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({}); // tests that need the background reads give their own
    }
};

} // namespace

TEST_F(AuthFixture, SignInSendsAnonymousRequestAndStoresTheSession) {
    // A tenant left over from an earlier session. The sign-in request must still go out without
    // x-tenant, and the answer's "demo" must replace this value.
    awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("old")));
    AuthStore& auth = useAuth();
    int changes = 0;
    QObject scope; // background refreshes may still signal after the body returns
    QObject::connect(&auth, &AuthStore::changed, &scope, [&] { ++changes; });
    // The blanks around the password are deliberate: the body must carry them untrimmed.
    awaitTask(auth.login(QStringLiteral("ana"), QStringLiteral(" p w ")));

    // ASSERT rather than EXPECT, because the next line indexes the first request and would read
    // past an empty list.
    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest& r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("x-tenant"));
    EXPECT_EQ(parseJson(r.body.toStdString()).value(),
              (json::value{{"username", "ana"}, {"password", " p w "}}));

    EXPECT_EQ(auth.status(), AuthStatus::Authenticated);
    // One signal covers the whole sign-in; listeners are not woken once per field.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(client->credentials().value(), QStringLiteral("tok-1"));
    EXPECT_EQ(stored(STORE_KEYS.tenant), json::value("demo"));
    EXPECT_EQ(stored(STORE_KEYS.user).at("extra"), json::value(1)); // kept as the server sent it
    EXPECT_EQ(stored(STORE_KEYS.locations).as_array().size(), 1u);
    EXPECT_EQ(auth.state().tenant, QStringLiteral("demo"));
    EXPECT_EQ(displayName(auth.state().user), QStringLiteral("ana"));
    EXPECT_TRUE(auth.state().permissions.isEmpty());
    const BusinessRef business = useBusiness();
    EXPECT_EQ(business.currencySymbol, QStringLiteral("$"));
    EXPECT_EQ(business.businessName, QStringLiteral("Tienda"));
    ASSERT_EQ(business.locations.size(), 1u);
    EXPECT_EQ(business.locations[0].name(), QStringLiteral("Centro"));
}

TEST_F(AuthFixture, AnswerWithoutTenantOrOptionalMembersSignsInWithTenantNone) {
    // Leaves a user record from before, which the answer below does not mention.
    awaitTask(secureStore().write(settings::user, json::value{{"id", 1}}));
    loginAnswer = R"({"token":"t"})";
    awaitTask(useAuth().login("u", "p"));
    EXPECT_TRUE(stored(STORE_KEYS.tenant).is_null());
    EXPECT_FALSE(useAuth().state().tenant.has_value());
    // The state holds only what this answer gave. The older user record stays in the store but
    // must not appear as the signed-in user.
    EXPECT_FALSE(useAuth().state().user.has_value());
    // An absent member leaves its key as it was.
    EXPECT_EQ(stored(STORE_KEYS.user), (json::value{{"id", 1}}));
    // With no business in the answer, the currency symbol falls back to "Q" and the name to an
    // empty string.
    EXPECT_EQ(useBusiness().currencySymbol, QStringLiteral("Q"));
    EXPECT_EQ(useBusiness().businessName, QString());
}

TEST_F(AuthFixture, RefusedOrMalformedSignInStoresNothing) {
    struct Case {
        int status;
        QByteArray body;
        const char* expected; // "api", "offline" or the check's message
    };
    // The first four answers have status 200 and are refused for their content: an empty token, no
    // token, a null user and a numeric tenant. Leaving user or tenant out altogether is accepted,
    // as the test above shows; a member that is present must have the right type.
    const std::vector<Case> cases{
        {200, R"({"token":""})", "Respuesta inválida del servidor (login)."},
        {200, R"({"tenant":"x"})", "Respuesta inválida del servidor (login)."},
        {200, R"({"token":"t","user":null})", "Respuesta inválida del servidor (login)."},
        {200, R"({"token":"t","tenant":5})", "Respuesta inválida del servidor (login)."},
        {401, R"({"message":"Credenciales"})", "api"},
        {422, R"({"errors":{"username":["requerido"]}})", "api"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        loginStatus = c.status;
        loginAnswer = c.body;
        // Starts empty so that a login that wrongly succeeds compares "" with the expected text
        // and fails the check.
        std::string message;
        try {
            awaitTask(useAuth().login("u", "p"));
        } catch (const ApiError& e) {
            // An HTTP refusal arrives as ApiError with its status. A malformed 200 answer ends in
            // the general handler, where the text itself is compared.
            message = "api";
            EXPECT_EQ(e.status(), c.status);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.expected);
        // Unknown, not Guest: a failed sign-in leaves the status as it was before any session was
        // restored.
        EXPECT_EQ(useAuth().status(), AuthStatus::Unknown);
        EXPECT_FALSE(client->credentials().value().has_value());
        EXPECT_TRUE(stored(STORE_KEYS.tenant).is_null());
    }

    // Unreachable: the socket closes without an answer.
    server.setScript([](const RecordedRequest&) {
        ScriptedReply r;
        r.closeWithoutAnswer = true;
        return r;
    });
    EXPECT_THROW(awaitTask(useAuth().login("u", "p")), OfflineError);
    EXPECT_FALSE(client->credentials().value().has_value());
}

TEST_F(AuthFixture, RestoreReadsTheStoredSessionOrBecomesGuest) {
    AuthStore& auth = useAuth();
    // Nothing is stored yet, so restoring settles the status as Guest instead of failing.
    awaitTask(auth.hydrate());
    EXPECT_EQ(auth.status(), AuthStatus::Guest);

    awaitTask(secureStore().set(STORE_KEYS.token, json::value("tok")));
    awaitTask(secureStore().set(STORE_KEYS.user,
                                json::value{{"id", 3}, {"first_name", "Eva"}, {"surname", "Paz"}}));
    awaitTask(secureStore().write(settings::felConfig, json::value{{"nit_lookup_enabled", false}}));
    awaitTask(auth.hydrate());
    EXPECT_EQ(auth.status(), AuthStatus::Authenticated);
    // This user has neither a name nor a username, so the text is built from first_name and
    // surname.
    EXPECT_EQ(displayName(auth.state().user), QStringLiteral("Eva Paz"));
    EXPECT_FALSE(auth.state().tenant.has_value());
    EXPECT_TRUE(auth.state().permissions.isEmpty()); // none stored: only an administrator passes
    ASSERT_TRUE(auth.state().fel.has_value());
    EXPECT_FALSE(auth.state().fel->nitLookupEnabled());

    // A store that cannot be read reaches the caller and changes nothing.
    TestClient broken(server.origin());
    awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo"))); // this device had a session
    broken.credentials().setUnavailable(true);
    // useAuth() is called again because `auth` was taken before the second client was created. The
    // status below must stay Unknown: reporting Guest would treat an unreadable store as a
    // signed-out device.
    EXPECT_ANY_THROW(awaitTask(useAuth().hydrate()));
    EXPECT_EQ(useAuth().status(), AuthStatus::Unknown);
}

TEST_F(AuthFixture, RefreshesWriteTheirAnswersAndFailuresKeepThePreviousValues) {
    Gate gate;
    AuthStore& auth = useAuth();
    // The first function supplies the permissions, the second the fel data. Both wait on one gate,
    // so a single open() releases them together.
    auth.setRefreshers({[&gate] { return gatedPermissions(&gate, {QStringLiteral("sell.view")}); },
                        [&gate] {
                            return gatedFel(&gate, json::value{{"country_code", "GT"}});
                        }});
    awaitTask(auth.login("ana", "p"));
    // The gate is still shut, so login has returned without waiting for the refreshes.
    EXPECT_TRUE(auth.state().permissions.isEmpty());
    gate.open();
    // The answers reach the state through the event loop, not inside open(), so both waits have to
    // come before the store is checked.
    VDR_WAIT_EQ(auth.state().permissions, QStringList{QStringLiteral("sell.view")});
    VDR_WAIT_TRUE(auth.state().fel.has_value());
    EXPECT_EQ(stored(STORE_KEYS.permissions), json::value(json::array{"sell.view"}));
    EXPECT_EQ(stored(STORE_KEYS.felConfig).at("country_code"), json::value("GT"));

    auth.setRefreshers({[] { return failingPermissions(); }, {}});
    awaitTask(auth.hydrate());
    // Gives the failed refresh its turn; otherwise the checks below could run before it had a
    // chance to overwrite anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(auth.state().permissions, QStringList{QStringLiteral("sell.view")});
    EXPECT_EQ(stored(STORE_KEYS.permissions), json::value(json::array{"sell.view"}));
}

TEST_F(AuthFixture, RefreshFinishingAfterSignOutOrAnotherSignInWritesNothing) {
    // Each sign-in gets its own gate, so the older refresh can be released while the newer one is
    // still pending.
    Gate first;
    AuthStore& auth = useAuth();
    auth.setRefreshers(
        {[&first] { return gatedPermissions(&first, {QStringLiteral("profit_loss_report.view")}); },
         [&first] {
             return gatedFel(&first, json::value{{"fel_enabled", true}});
         }});
    awaitTask(auth.login("ana", "p"));
    // Signs out while both refreshes of the first user are suspended, which makes their answers
    // stale.
    awaitTask(auth.logout());

    Gate second;
    auth.setRefreshers({[&second] { return gatedPermissions(&second, {QStringLiteral("sell.view")}); }, {}});
    awaitTask(auth.login("luis", "p"));

    first.open(); // the first user's answers arrive now
    QCoreApplication::processEvents();
    // There is no event to wait for when nothing should happen, so a short pause gives a stray
    // write time to show itself.
    QTest::qWait(20);
    // The second gate is still shut, so a permission seen here could only have come from the first
    // user.
    EXPECT_TRUE(auth.state().permissions.isEmpty());
    EXPECT_FALSE(auth.state().fel.has_value());
    EXPECT_TRUE(stored(STORE_KEYS.permissions).is_null());
    EXPECT_TRUE(stored(STORE_KEYS.felConfig).is_null());

    // The current session's refresh must still get through: dropping stale answers must not block
    // later ones.
    second.open();
    VDR_WAIT_EQ(auth.state().permissions, QStringList{QStringLiteral("sell.view")});
}

TEST_F(AuthFixture, SignOutWithServerUnreachableStillEndsTheSessionAndKeepsTheTenant) {
    AuthStore& auth = useAuth();
    awaitTask(auth.login("ana", "p"));
    // Permissions belong to the session and must be cleared, while autoPrint below is a device
    // setting that must survive the sign-out.
    awaitTask(secureStore().write(settings::permissions, json::value(json::array{"x"})));
    awaitTask(secureStore().set(STORE_KEYS.autoPrint, json::value(true)));
    logoutReachable = false;
    awaitTask(auth.logout());

    const RecordedRequest& r = server.requests().back();
    EXPECT_EQ(r.target, "/api/pos/auth/logout");
    // The token has to be still in place when the logout request is built, so credentials may be
    // cleared only after that.
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("x-tenant"), "demo");
    EXPECT_EQ(auth.status(), AuthStatus::Guest);
    EXPECT_FALSE(auth.state().user.has_value());
    EXPECT_TRUE(auth.state().locations.empty());
    EXPECT_EQ(auth.state().tenant, QStringLiteral("demo"));
    EXPECT_FALSE(client->credentials().value().has_value());
    for (const char* key : {STORE_KEYS.user, STORE_KEYS.business, STORE_KEYS.locations,
                            STORE_KEYS.permissions, STORE_KEYS.felConfig})
        EXPECT_TRUE(stored(key).is_null()) << key;
    EXPECT_EQ(stored(STORE_KEYS.tenant), json::value("demo"));
    EXPECT_EQ(stored(STORE_KEYS.autoPrint), json::value(true));
}

// A settings file cut short is set aside and the device starts empty, pointed at the default
// server. The token of the lost session must go with it: no half-signed-in session, and never the
// testing server's token sent to production.
TEST(SessionRestore, ADamagedSettingsFileEndsTheSessionAndItsToken) {
    const auto answerEmpty = [](const RecordedRequest&) {
        return ScriptedReply::json(200, "{}");
    };
    // Both servers answer 200 to everything, so a request sent to the wrong one would succeed
    // quietly; only their recorded requests tell them apart.
    ScriptedServer testing(answerEmpty);
    ScriptedServer production(answerEmpty);
    auto first = std::make_unique<TestClient>(testing.origin(), production.origin());
    first->useTestOrigin();
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("tok-testing")));
    awaitTask(secureStore().set(STORE_KEYS.user, json::value{{"id", 7}, {"role", "Admin"}}));
    QFile file(QDir(first->dataDir()).filePath("vdr.secure.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting the file in half leaves its JSON unclosed, as an interrupted write would.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();

    // The new client is built from the first one, so the first may be destroyed only afterwards.
    TestClient restarted(*first, true);
    first.reset();
    useAuth().setRefreshers({});
    awaitTask(useAuth().hydrate());
    EXPECT_EQ(useAuth().status(), AuthStatus::Guest);
    EXPECT_FALSE(restarted.credentials().value().has_value());

    // Sends one ordinary request after the restart to see which server receives it and whether the
    // old token goes along.
    awaitTask(api().get("connector/api/business-location"));
    ASSERT_EQ(production.requests().size(), 1u);
    EXPECT_FALSE(production.requests()[0].hasHeader("authorization"));
    EXPECT_TRUE(testing.requests().empty());
}

TEST(AuthRules, AdministratorRolePassesEveryPermission) {
    struct Case {
        std::optional<const char*> role;
        QStringList permissions;
        const char* asked;
        bool expected;
    };
    // "Admin#2" and "ADMINISTRADOR" pass with no permissions at all, while "  admin" does not:
    // case is ignored but leading blanks are not trimmed. Permission names do respect case, so
    // holding "sell.view" does not grant "Sell.view".
    const std::vector<Case> cases{
        {"Admin#2", {}, "sell.view", true},
        {"ADMINISTRADOR", {}, "profit_loss_report.view", true},
        {"Cajero", {}, "sell.view", false},
        {"Cajero", {"sell.view"}, "sell.view", true},
        {"Cajero", {"sell.view"}, "Sell.view", false},
        {std::nullopt, {"dashboard.data"}, "sell.view", false},
        {"  admin", {}, "sell.view", false},
    };
    for (const Case& c : cases) {
        // A missing role leaves the member out of the record, which differs from an empty or null
        // role.
        json::object user{{"id", 1}};
        if (c.role)
            user["role"] = *c.role;
        EXPECT_EQ(hasPermission(c.permissions, AuthUser(user), QString::fromLatin1(c.asked)), c.expected)
            << c.role.value_or("(none)") << " " << c.asked;
    }
    EXPECT_FALSE(hasPermission(QStringList{}, std::nullopt, QStringLiteral("sell.view")));
}

TEST(AuthRules, DisplayNameFallsBackInOrder) {
    // The order is name, then first_name with surname, then username, then "Usuario". Either half
    // of the full name is enough: surname "Paz" wins over username "p", and an empty surname adds
    // no trailing blank to "Eva".
    const std::vector<std::pair<json::object, QString>> cases{
        {{{"id", 1}, {"name", "Ana María"}, {"username", "ana"}}, QStringLiteral("Ana María")},
        {{{"id", 1}, {"first_name", "Eva"}, {"surname", ""}}, QStringLiteral("Eva")},
        {{{"id", 1}, {"surname", "Paz"}, {"username", "p"}}, QStringLiteral("Paz")},
        {{{"id", 1}, {"username", "luis"}}, QStringLiteral("luis")},
        {{{"id", 1}}, QStringLiteral("Usuario")},
        // Blank members count as absent rather than leaving the header blank.
        {{{"id", 1}, {"name", ""}, {"username", "luis"}}, QStringLiteral("luis")},
        {{{"id", 1}, {"name", "  "}, {"first_name", "Eva"}, {"surname", "Paz"}}, QStringLiteral("Eva Paz")},
        {{{"id", 1}, {"name", ""}, {"first_name", " "}, {"username", ""}}, QStringLiteral("Usuario")},
    };
    for (const auto& [user, expected] : cases)
        EXPECT_EQ(displayName(AuthUser(user)), expected);
    // No user at all gives an empty text; "Usuario" is only for a user without usable names.
    EXPECT_EQ(displayName(std::nullopt), QString());
}

TEST(Biometric, HostWithoutBiometricsAnswersNotAvailableAndFalse) {
    TestClient client;
    const BiometricStatus status = awaitTask(biometricStatus());
    EXPECT_FALSE(status.available);
    // The answer is a plain false, not an exception, so callers need no separate path on such
    // hosts.
    EXPECT_FALSE(awaitTask(biometricAuthenticate(QStringLiteral("Desbloquea Vandoria"))));
}

#include "auth_test.moc"
