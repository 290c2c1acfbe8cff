#include "host/services.h"
#include "lib/offline_db.h"
#include "offline_fixture.h"

using namespace vdr;
using namespace vdr::test;

namespace {

class OfflineDbTest : public OfflineTest {
protected:
    std::optional<Snapshot> read(const char* scope, std::optional<QString> tenant) {
        return wait(offlineDb().read(QString::fromLatin1(scope), std::move(tenant)));
    }
    void cache(const char* scope, std::optional<QString> tenant, json::value data) {
        wait(offlineDb().cache(QString::fromLatin1(scope), std::move(tenant), std::move(data)));
    }
    qint64 rows() {
        auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
        return wait(db->select("SELECT COUNT(*) AS n FROM snapshots")).at(0).at("n").as_int64();
    }
};

TEST_F(OfflineDbTest, KeepsOneRowPerScopeAndTenantWithNullAsAValueOfItsOwn) {
    clock::setForTesting([] { return qint64(1000); });
    cache("dashboard-mgr", std::nullopt, json::value{{"v", 1}});
    clock::setForTesting([] { return qint64(2000); });
    cache("dashboard-mgr", std::nullopt, json::value{{"v", 2}});
    cache("dashboard-mgr", QStringLiteral("demo"), json::value{{"v", 3}});
    cache("dashboard-mgr", QStringLiteral(""), json::value{{"v", 4}});
    cache("dashboard-op", std::nullopt, json::value{{"v", 5}});
    EXPECT_EQ(rows(), 4);

    const auto none = read("dashboard-mgr", std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, json::value({{"v", 2}}));
    EXPECT_EQ(none->savedAt, 2000);
    EXPECT_FALSE(none->tenant);
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral("demo"))->data, json::value({{"v", 3}}));
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral(""))->data, json::value({{"v", 4}}));
    EXPECT_FALSE(read("dashboard-mgr", QStringLiteral("other")));
    EXPECT_FALSE(read("pl-week", std::nullopt));

    // Snapshots outlive the run.
    restart();
    EXPECT_EQ(read("dashboard-op", std::nullopt)->data, json::value({{"v", 5}}));
}

TEST_F(OfflineDbTest, UnreadableRowsReadAsNothing) {
    cache("catalog-1", QStringLiteral("demo"), json::array{1, 2});
    auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
    wait(db->execute("UPDATE snapshots SET data = '{broken'"));
    EXPECT_FALSE(read("catalog-1", QStringLiteral("demo")));
}

TEST_F(OfflineDbTest, UsesLocalStorageWhileTheDatabaseCannotOpen) {
    makeDatabaseUnavailable();
    clock::setForTesting([] { return qint64(5000); });
    cache("pl-today", std::nullopt, json::value{{"total_sell", "10"}});
    cache("pl-today", QStringLiteral("demo"), json::value{{"total_sell", "20"}});
    const auto item = client->services().localStorage().getItem(QStringLiteral("vdr.snap.pl-today._"));
    ASSERT_TRUE(item);
    EXPECT_EQ(
        parseJson(item->toStdString()).value(),
        parseJson(R"({"scope":"pl-today","tenant":null,"data":{"total_sell":"10"},"savedAt":5000})").value());
    EXPECT_TRUE(client->services().localStorage().getItem(QStringLiteral("vdr.snap.pl-today.demo")));
    EXPECT_EQ(read("pl-today", QStringLiteral("demo"))->data, json::value({{"total_sell", "20"}}));
    EXPECT_EQ(read("pl-today", std::nullopt)->savedAt, 5000);

    // Once the database opens, reads go to it (the fallback copy is not seen).
    makeDatabaseAvailable();
    EXPECT_FALSE(read("pl-today", std::nullopt));
    cache("pl-today", std::nullopt, json::value{{"total_sell", "30"}});
    EXPECT_EQ(read("pl-today", std::nullopt)->data, json::value({{"total_sell", "30"}}));
}

} // namespace
