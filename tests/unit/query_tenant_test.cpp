// One business's cached lists and figures are never shown to another: a session of a tenant
// drops what the cache holds for any other tenant, or for none.
#include "lib/auth.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/runtime.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

QCoro::Task<QString> textSource(const QString* value) {
    co_return *value;
}

QCoro::Task<json::value> answerSoon(json::value value) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return value;
}

QueryFn answering(json::value value) {
    return [value] {
        return answerSoon(value);
    };
}

struct TenantCache : ::testing::Test {
    QString server = QStringLiteral("https://erp.example");
    QString tenant = QStringLiteral("tienda-a");
    QueryClient client;

    void SetUp() override {
        client.setServerSource([this] { return textSource(&server); });
        client.setTenantSource([this] { return textSource(&tenant); });
    }
    bool has(const QueryKey& key) const { return client.state(key) && client.state(key)->data; }
};

} // namespace

TEST_F(TenantCache, ASessionKeepsOnlyItsOwnBusinesssEntries) {
    awaitTask(client.fetchQuery(QueryKey{"contacts", "customer"}, answering(json::array{1})));
    EXPECT_EQ(client.state(QueryKey{"contacts", "customer"})->tenant, QStringLiteral("tienda-a"));
    client.setQueryData(QueryKey{"users"}, json::array{2}); // put in before any session: no tenant

    client.useTenant(QStringLiteral("tienda-a"));
    EXPECT_TRUE(has(QueryKey{"contacts", "customer"}));
    EXPECT_FALSE(has(QueryKey{"users"}));

    // Another business signs in on the same device.
    tenant = QStringLiteral("tienda-b");
    client.useTenant(tenant);
    EXPECT_FALSE(has(QueryKey{"contacts", "customer"}));
    awaitTask(client.fetchQuery(QueryKey{"contacts", "customer"}, answering(json::array{3})));
    EXPECT_EQ(*client.getQueryData(QueryKey{"contacts", "customer"}), json::value(json::array{3}));
}

TEST_F(TenantCache, AnAnswerForTheEndedSessionDoesNotLand) {
    client.useTenant(tenant);
    auto pending = client.fetchQuery(QueryKey{"expenses"}, answering(json::array{1}));
    tenant = QStringLiteral("tienda-b");
    client.useTenant(tenant);
    awaitTask(std::move(pending));
    EXPECT_FALSE(has(QueryKey{"expenses"}));
}

TEST_F(TenantCache, ThePersistedCopySaysWhoseItIsAndOnlyThatBusinessGetsItBack) {
    awaitTask(client.fetchQuery(QueryKey{"contacts", "customer"}, answering(json::array{1})));
    const std::optional<QString> text = serializeQueryCache(client);
    ASSERT_TRUE(text);
    // An entry written by an earlier version carries no tenant.
    const std::string untagged = R"([{"key":["users"],"data":[9],"server":"https://erp.example","at":1}])";

    for (const auto& [signedIn, kept] :
         std::vector<std::pair<QString, bool>>{{"tienda-a", true}, {"tienda-b", false}}) {
        SCOPED_TRACE(signedIn.toStdString());
        QueryClient next;
        restoreQueryCache(next, text->toStdString(), 2);
        restoreQueryCache(next, untagged, 2);
        next.useServer(server);
        next.useTenant(signedIn);
        EXPECT_EQ(bool(next.getQueryData(QueryKey{"contacts", "customer"})), kept);
        EXPECT_FALSE(next.getQueryData(QueryKey{"users"}));
    }
}

TEST(TenantSignIn, SigningInDropsAnotherBusinesssCachedLists) {
    ScriptedServer server;
    server.setScript([](const RecordedRequest& r) {
        if (r.target == "/api/pos/auth/login")
            return ScriptedReply::json(200, R"({"token":"t","tenant":"tienda-b","user":{"id":1}})");
        return ScriptedReply::json(404, "{}");
    });
    TestClient program(server.origin());
    program.useTestOrigin();
    useAuth().setRefreshers({});
    QueryClient& cache = program.runtime().get<QueryClient>();
    cache.useTenant(QStringLiteral("tienda-a"));
    cache.setQueryData(QueryKey{"contacts", "customer"}, json::array{1});

    awaitTask(useAuth().login(QStringLiteral("ana"), QStringLiteral("p")));
    EXPECT_FALSE(cache.getQueryData(QueryKey{"contacts", "customer"}));
    EXPECT_EQ(cache.tenant(), QStringLiteral("tienda-b"));
}

// What the server gave one user is not another's: a change of user drops every entry of the last
// one but what every user of the business shares, in memory, in the held copy and on disk.
TEST_F(TenantCache, AnotherUserKeepsOnlyWhatEveryUserShares) {
    client.useTenant(tenant);
    client.useUser(QStringLiteral("1"));
    const QueryKey account{"contact-tx", "customer", 2};
    const QueryKey catalog{"catalog", 1, "tienda-a"};
    for (const QueryKey& key : {account, catalog, QueryKey{"taxes"}, QueryKey{"payment-methods"}})
        awaitTask(client.fetchQuery(key, answering(json::array{1})));
    auto pending = client.fetchQuery(QueryKey{"expenses"}, answering(json::array{1}));
    const std::optional<QString> saved = serializeQueryCache(client);
    ASSERT_TRUE(saved);

    client.useUser(QString()); // signed out, with a read of the last user still on its way
    awaitTask(std::move(pending));
    EXPECT_FALSE(has(account));
    EXPECT_FALSE(has(QueryKey{"expenses"}));
    for (const QueryKey& kept : {catalog, QueryKey{"taxes"}, QueryKey{"payment-methods"}})
        EXPECT_TRUE(has(kept)) << QueryClient::hashKey(kept);

    // The copy a run of user 1 left: only user 1 gets the account back.
    for (const auto& [user, kept] : std::vector<std::pair<QString, bool>>{{"1", true}, {"3", false}}) {
        SCOPED_TRACE(user.toStdString());
        QueryClient next;
        restoreQueryCache(next, saved->toStdString(), 2);
        next.useServer(server);
        next.useTenant(tenant);
        next.useUser(user);
        EXPECT_EQ(bool(next.getQueryData(account)), kept);
        EXPECT_TRUE(next.getQueryData(catalog));
    }
}
