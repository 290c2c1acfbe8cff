/*
 * Checks the store that keeps the last known data of a screen for offline use, filed by scope and
 * by an owner made of tenant, server and user. The helpers build the owner, run the store's
 * coroutine to its end and return the result, while rows() looks at the table past the store. The
 * tests cover what replaces what, who may read a snapshot, an older table layout, damaged data,
 * and local storage standing in while SQLite cannot open. Each test starts from the fixture's new
 * client, and restart() reopens the same folders.
 */
#include "host/services.h"
#include "lib/offline_db.h"
#include "offline_fixture.h"

using namespace vdr;
using namespace vdr::test;

namespace {

// These serve only as owner values to compare. The client itself talks to the scripted server. The
// first one is repeated inside the JSON expected in the local storage test, so change both
// together.
const QString kProd = QStringLiteral("https://erp.example.test");
const QString kTesting = QStringLiteral("http://127.0.0.1:9");

// With only a tenant given, the owner is the first server and no user. An empty optional tenant
// and an empty text are different owners.
SnapshotOwner owner(std::optional<QString> tenant, QString server = kProd, std::optional<qint64> user = {}) {
    return SnapshotOwner{std::move(tenant), std::move(server), user};
}

class OfflineDbTest : public OfflineTest {
protected:
    std::optional<Snapshot> read(const char* scope, std::optional<QString> tenant) {
        return read(scope, owner(std::move(tenant)));
    }
    // A failure inside the store is rethrown by wait and fails the test, so an empty result means
    // the store answered that it has nothing.
    std::optional<Snapshot> read(const char* scope, SnapshotOwner who) {
        return wait(offlineDb().read(QString::fromLatin1(scope), std::move(who)));
    }
    void cache(const char* scope, std::optional<QString> tenant, json::value data) {
        cache(scope, owner(std::move(tenant)), std::move(data));
    }
    void cache(const char* scope, SnapshotOwner who, json::value data) {
        wait(offlineDb().cache(QString::fromLatin1(scope), std::move(who), std::move(data)));
    }
    // Asks the SQL service directly, so it also counts rows the store would refuse to serve. The
    // table must exist by then, which a first cache() or a hand-written CREATE sees to.
    qint64 rows() {
        auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
        return wait(db->select("SELECT COUNT(*) AS n FROM snapshots")).at(0).at("n").as_int64();
    }
};

TEST_F(OfflineDbTest, KeepsOneRowPerScopeAndTenantWithNullAsAValueOfItsOwn) {
    // Two fixed times let the test tell which write survived: savedAt must be 2000, the time of
    // the second.
    clock::setForTesting([] { return qint64(1000); });
    cache("dashboard-mgr", std::nullopt, json::value{{"v", 1}});
    clock::setForTesting([] { return qint64(2000); });
    cache("dashboard-mgr", std::nullopt, json::value{{"v", 2}});
    cache("dashboard-mgr", QStringLiteral("demo"), json::value{{"v", 3}});
    cache("dashboard-mgr", QStringLiteral(""), json::value{{"v", 4}});
    cache("dashboard-op", std::nullopt, json::value{{"v", 5}});
    // Five writes leave four rows, because only the second one repeats a scope and tenant. Null,
    // "" and "demo" each keep their own.
    EXPECT_EQ(rows(), 4);

    const auto none = read("dashboard-mgr", std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, json::value({{"v", 2}}));
    EXPECT_EQ(none->savedAt, 2000);
    // The null tenant must come back as null and not as an empty text.
    EXPECT_FALSE(none->owner.tenant);
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral("demo"))->data, json::value({{"v", 3}}));
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral(""))->data, json::value({{"v", 4}}));
    EXPECT_FALSE(read("dashboard-mgr", QStringLiteral("other")));
    EXPECT_FALSE(read("pl-week", std::nullopt));

    // Snapshots outlive the run.
    restart();
    EXPECT_EQ(read("dashboard-op", std::nullopt)->data, json::value({{"v", 5}}));
}

// Scope and tenant are the same in the first three writes, so only server and user keep them
// apart. Without both in the key a later write would replace an earlier one and rows() would fall
// below 4.
TEST_F(OfflineDbTest, ASnapshotIsServedOnlyToTheServerAndUserItWasSavedFor) {
    cache("dashboard-op", owner(QStringLiteral("demo"), kProd, 4), json::value("ana en producción"));
    cache("dashboard-op", owner(QStringLiteral("demo"), kTesting, 4), json::value("ana en pruebas"));
    cache("dashboard-op", owner(QStringLiteral("demo"), kProd, 5), json::value("luis"));
    cache("catalog-1", owner(QStringLiteral("demo"), kProd), json::value("catálogo"));
    EXPECT_EQ(rows(), 4);
    struct Case {
        const char* scope;
        SnapshotOwner who;
        // Empty means the read must find nothing.
        std::optional<json::value> served;
    };
    const Case cases[] = {
        {"dashboard-op", owner(QStringLiteral("demo"), kProd, 4), json::value("ana en producción")},
        {"dashboard-op", owner(QStringLiteral("demo"), kTesting, 4), json::value("ana en pruebas")},
        {"dashboard-op", owner(QStringLiteral("demo"), kProd, 5), json::value("luis")},
        {"dashboard-op", owner(QStringLiteral("demo"), kTesting, 5), std::nullopt},
        {"dashboard-op", owner(QStringLiteral("demo"), kProd, 6), std::nullopt},
        {"dashboard-op", owner(QStringLiteral("demo"), kProd), std::nullopt}, // a user's figures are his
        {"dashboard-op", owner(QStringLiteral("otra"), kProd, 4), std::nullopt},
        {"catalog-1", owner(QStringLiteral("demo"), kProd), json::value("catálogo")},
        {"catalog-1", owner(QStringLiteral("demo"), kTesting), std::nullopt},
        {"catalog-1", owner(QStringLiteral("demo"), kProd, 4), std::nullopt},
    };
    for (const Case& c : cases) {
        // -1 stands for no user in the trace only.
        SCOPED_TRACE(c.who.server.toStdString() + " " + std::to_string(c.who.user.value_or(-1)));
        const auto snapshot = read(c.scope, c.who);
        // Stops the test on a mismatch, so *c.served below is read only when it holds a value.
        ASSERT_EQ(snapshot.has_value(), c.served.has_value());
        if (snapshot)
            EXPECT_EQ(snapshot->data, *c.served);
    }
}

TEST_F(OfflineDbTest, AnEarlierVersionsTableIsBroughtUpAndItsRowsAreNeverServed) {
    {
        // The table as an earlier version left it: no server, one row per scope and tenant.
        auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
        // The inner block ends the life of this connection handle before the store makes its first
        // read.
        wait(db->execute("CREATE TABLE snapshots (scope TEXT NOT NULL, tenant TEXT, data TEXT NOT NULL, "
                         "saved_at INTEGER NOT NULL)"));
        // SQLite counts NULLs as distinct in a unique index, so ifnull maps them to a blob that no
        // text equals, giving the null tenant a single row as well. This index would also refuse a
        // second server's row for the same scope and tenant, so the upgrade has to get past it.
        wait(db->execute(
            "CREATE UNIQUE INDEX snapshots_scope_tenant ON snapshots (scope, ifnull(tenant, x'00'))"));
        wait(db->execute("INSERT INTO snapshots VALUES ('dashboard-mgr', 'demo', '{\"v\":1}', 1000)"));
    }
    // Nothing tells which server it came from.
    EXPECT_FALSE(read("dashboard-mgr", QStringLiteral("demo")));
    EXPECT_FALSE(read("dashboard-mgr", owner(QStringLiteral("demo"), kTesting)));

    cache("dashboard-mgr", owner(QStringLiteral("demo"), kProd), json::value(2));
    cache("dashboard-mgr", owner(QStringLiteral("demo"), kTesting), json::value(3));
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral("demo"))->data, json::value(2));
    EXPECT_EQ(read("dashboard-mgr", owner(QStringLiteral("demo"), kTesting))->data, json::value(3));
    // The old row and the two new ones: the upgrade keeps the old row even though it is not
    // served.
    EXPECT_EQ(rows(), 3);
    // And the next run opens the brought-up table as it is.
    restart();
    EXPECT_EQ(read("dashboard-mgr", QStringLiteral("demo"))->data, json::value(2));
}

TEST_F(OfflineDbTest, UnreadableRowsReadAsNothing) {
    cache("catalog-1", QStringLiteral("demo"), json::array{1, 2});
    auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
    // There is no WHERE, but the table holds just the one row. The read must answer with nothing
    // instead of throwing a parse error at the caller.
    wait(db->execute("UPDATE snapshots SET data = '{broken'"));
    EXPECT_FALSE(read("catalog-1", QStringLiteral("demo")));
}

TEST_F(OfflineDbTest, UsesLocalStorageWhileTheDatabaseCannotOpen) {
    // Has to come before the first use of the store, since the folder takes the place of the file
    // SQLite would create.
    makeDatabaseUnavailable();
    clock::setForTesting([] { return qint64(5000); });
    cache("pl-today", std::nullopt, json::value{{"total_sell", "10"}});
    cache("pl-today", QStringLiteral("demo"), json::value{{"total_sell", "20"}});
    // The key is built from scope and tenant, with "_" for the null tenant. Server and user are
    // not part of it.
    const auto item = client->services().localStorage().getItem(QStringLiteral("vdr.snap.pl-today._"));
    ASSERT_TRUE(item);
    // Both sides are parsed before comparing, so the order of members and the spacing do not
    // matter.
    EXPECT_EQ(
        parseJson(item->toStdString()).value(),
        parseJson(R"({"scope":"pl-today","tenant":null,"server":"https://erp.example.test","user":null,)"
                  R"("data":{"total_sell":"10"},"savedAt":5000})")
            .value());
    EXPECT_TRUE(client->services().localStorage().getItem(QStringLiteral("vdr.snap.pl-today.demo")));
    EXPECT_EQ(read("pl-today", QStringLiteral("demo"))->data, json::value({{"total_sell", "20"}}));
    EXPECT_EQ(read("pl-today", std::nullopt)->savedAt, 5000);
    // The record names its server and user: another's is not served, nor one that names none.
    EXPECT_FALSE(read("pl-today", owner(std::nullopt, kTesting)));
    EXPECT_FALSE(read("pl-today", owner(std::nullopt, kProd, 4)));
    // A record without server and user, written by hand under the very key that the read below
    // looks up.
    client->services().localStorage().setItem(QStringLiteral("vdr.snap.pl-week._"),
                                              QStringLiteral(R"({"data":1,"savedAt":5000})"));
    EXPECT_FALSE(read("pl-week", std::nullopt));

    // Once the database opens, reads go to it (the fallback copy is not seen).
    makeDatabaseAvailable();
    // The answer is nothing, not the older copy: the two places are not merged, and a new cache()
    // call fills the database.
    EXPECT_FALSE(read("pl-today", std::nullopt));
    cache("pl-today", std::nullopt, json::value{{"total_sell", "30"}});
    EXPECT_EQ(read("pl-today", std::nullopt)->data, json::value({{"total_sell", "30"}}));
}

} // namespace
