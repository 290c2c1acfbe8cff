/*
 * Tests the queue of sales and payments waiting to be sent, which lives in an SQLite table or,
 * while the database cannot open, in one local storage item. Items go in through enqueue, change
 * through setStatus and remove, and are read back with all, each recognised by the number n in its
 * payload. Many tests switch the database off and on or restart the client, to show that an item
 * is neither lost, doubled nor mixed up when the queue moves from one place to the other. Others
 * make writes fail and expect the caller to hear of it. The last test covers only the wording of
 * the damage notice and needs no client.
 */
#include "host/services.h"
#include "lib/offline_db.h"
#include "lib/outbox.h"
#include "offline_fixture.h"
#include "support/full_disk.h"

#include <QFile>
#include <set>

using namespace vdr;
using namespace vdr::test;

namespace {

class OutboxTest : public OfflineTest {
protected:
    // Queues one item with the clock fixed at the given time and then clears the override, so the
    // time touches only this item's createdAt. It returns the id the queue gave out.
    qint64 enqueueAt(qint64 at, const char* kind, int n) {
        clock::setForTesting([at] { return at; });
        const qint64 id =
            wait(outbox().enqueue(kind, json::value{{"n", n}}, json::object{}, std::string("demo")));
        clock::setForTesting({});
        return id;
    }

    // Lists the payload numbers in the order all() returns them, which makes both order and
    // contents comparable in one line.
    std::vector<int> order() {
        std::vector<int> out;
        for (const OutboxItem& item : wait(outbox().all()))
            out.push_back(int(member(item.payload, "n")->as_int64()));
        return out;
    }

    // The raw text of the whole fallback list, which sits under a single key. Empty means that no
    // such item exists, which is how tests see that a move has finished.
    std::optional<QString> fallbackText() {
        return client->services().localStorage().getItem(QString::fromLatin1(kOutboxFallbackKey));
    }

    // The message of the failure a call ends with, or "" when it succeeds.
    template <typename T> std::string failureText(QCoro::Task<T> task) {
        // An exception_ptr cannot be inspected directly, so it is thrown again to reach its
        // message. An exception not derived from std::exception passes through and fails the test.
        if (const std::exception_ptr failure = failureOf(std::move(task))) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                return e.what();
            }
        }
        return {};
    }

    // A folder where the item's file should be: every write of that one item fails.
    void blockItem(const QString& key) {
        // The file has to go first, because mkpath cannot create a folder where a file exists.
        // Items with other keys have files of their own and still write normally.
        const QString path = client->services().localStorage().fileFor(key);
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(path));
    }

    // Shared by two tests, one for each storage place. It returns void because GTEST_SKIP and the
    // ASSERT macros return from the function they stand in.
    void expectAFullDiskRefusesAndKeeps();

    // Runs SQL past the queue. It also takes statements that return no rows, such as the trigger
    // below.
    json::array rows(const std::string& sql) {
        auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
        return wait(db->select(sql));
    }
};

TEST_F(OutboxTest, ListsInTheOrderQueuedWhateverTheClockAndTheStatus) {
    // The clock is set back between sales: the replay order must still be the order of the sales.
    const qint64 a = enqueueAt(3000, kOutboxKindSell, 1);
    enqueueAt(1000, kOutboxKindSell, 2);
    enqueueAt(2000, kOutboxKindPayment, 3);
    enqueueAt(1000, kOutboxKindSell, 4);
    wait(outbox().setStatus(a, "failed", std::string("Stock insuficiente")));
    // Sorting by createdAt would give 2, 4, 3, 1, and leaving out the failed item would drop 1.
    // The order follows the sequence of enqueue calls alone.
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4}));

    const auto items = wait(outbox().all());
    EXPECT_EQ(items[2].kind, "payment");
    EXPECT_EQ(items[1].status, "pending");
    EXPECT_EQ(items[1].attempts, 0);
    EXPECT_EQ(items[1].tenant, std::optional<std::string>("demo"));
    EXPECT_EQ(items[1].createdAt, 1000);
    EXPECT_EQ(wait(outbox().count()), 4); // failed ones count too
}

TEST_F(OutboxTest, KeepsPayloadMetaAndNullTenantAsQueued) {
    // Boost.JSON turns lists of string-keyed pairs into objects, so this payload nests an object
    // in an array in an object. The comparison below then covers deep values and the fraction 12.5
    // as well.
    json::value payload = {{"sells", json::array{{{"idempotency_key", "k-1"}, {"final_total", 12.5}}}}};
    const qint64 id = wait(
        outbox().enqueue(kOutboxKindPayment, payload, json::object{{"transactionId", 77}}, std::nullopt));
    const auto items = wait(outbox().all());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, id);
    EXPECT_EQ(items[0].payload, payload);
    EXPECT_EQ(items[0].meta, (json::object{{"transactionId", 77}}));
    EXPECT_FALSE(items[0].tenant.has_value());
    EXPECT_FALSE(items[0].error.has_value());
}

TEST_F(OutboxTest, AnEnqueueTheDatabaseRefusesReachesTheCaller) {
    // The sale was not stored, so the cashier must hear of it rather than believe it queued.
    wait(outbox().count()); // opens the database
    // The trigger makes SQLite abort each insert with this text, while reads keep working. It
    // needs the outbox table, which is why count() runs first.
    rows("CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    const std::exception_ptr failure =
        failureOf(outbox().enqueue(kOutboxKindSell, json::value{{"sells", json::array{}}}, {}, std::nullopt));
    // Rethrowing a null exception_ptr is undefined, so the test must stop here if enqueue
    // succeeded.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("disco lleno"), std::string::npos) << e.what();
    }
    EXPECT_EQ(wait(outbox().count()), 0);
    EXPECT_FALSE(fallbackText()); // not hidden away in the fallback either
}

TEST_F(OutboxTest, EveryStatusChangeCountsAnAttemptAndClearsAnOldError) {
    const qint64 id = enqueueAt(1, kOutboxKindSell, 1);
    wait(outbox().setStatus(id, "failed", std::string("Stock insuficiente")));
    auto item = wait(outbox().all()).at(0);
    EXPECT_EQ(item.status, "failed");
    EXPECT_EQ(item.error, std::optional<std::string>("Stock insuficiente"));
    EXPECT_EQ(item.attempts, 1);

    // No error is passed this time, and that clears the old one. The attempt count goes up
    // whatever the new status is: 1 after "failed", 2 after "syncing".
    wait(outbox().setStatus(id, "syncing"));
    item = wait(outbox().all()).at(0);
    EXPECT_EQ(item.status, "syncing");
    EXPECT_FALSE(item.error.has_value());
    EXPECT_EQ(item.attempts, 2);
}

// Taking the highest id present plus one would hand out 2 again after item 2 is removed, and code
// still holding the old id would then act on another sale. The next id must be above 2, and the
// one after the restart above 3.
TEST_F(OutboxTest, NeverReusesTheIdOfARemovedItem) {
    enqueueAt(1, kOutboxKindSell, 1);
    const qint64 newest = enqueueAt(2, kOutboxKindSell, 2);
    wait(outbox().remove(newest));
    EXPECT_GT(enqueueAt(3, kOutboxKindSell, 3), newest);
    restart();
    EXPECT_GT(enqueueAt(4, kOutboxKindSell, 4), newest + 1);
}

// Calls made without waiting for each other are served one after the other.
void expectConcurrentEnqueuesAllKept() {
    // QCoro tasks start running when they are created, so all twenty calls are under way before
    // the first wait.
    std::vector<QCoro::Task<qint64>> tasks;
    for (int i = 0; i < 20; ++i)
        tasks.push_back(outbox().enqueue(kOutboxKindSell, json::value{{"n", i}}, {}, std::nullopt));
    // A set drops repeats, so twenty entries prove that the ids differ. The count after it proves
    // that no item was overwritten.
    std::set<qint64> ids;
    for (auto& t : tasks)
        ids.insert(wait(std::move(t)));
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(wait(outbox().count()), 20);
}

TEST_F(OutboxTest, ConcurrentEnqueuesNeitherLoseNorDuplicateItems) {
    expectConcurrentEnqueuesAllKept();
}

// Here the list is one stored text, so each enqueue reads, extends and writes the whole of it. Two
// calls overlapping in that sequence would lose an item.
TEST_F(OutboxTest, ConcurrentEnqueuesToTheFallbackNeitherLoseNorDuplicateItems) {
    makeDatabaseUnavailable();
    expectConcurrentEnqueuesAllKept();
}

TEST_F(OutboxTest, ServesTheQueueFromLocalStorageWhileTheDatabaseCannotOpen) {
    makeDatabaseUnavailable();
    // The fallback numbers its items itself, starting at 1, apart from the ids of the table.
    EXPECT_EQ(enqueueAt(500, kOutboxKindSell, 1), 1);
    EXPECT_EQ(wait(outbox().count()), 1);
    EXPECT_EQ(enqueueAt(100, kOutboxKindPayment, 2), 2); // the clock was set back
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));

    wait(outbox().setStatus(1, "failed", std::string("no")));
    wait(outbox().setStatus(1, "syncing"));
    auto items = wait(outbox().all());
    EXPECT_EQ(items[0].status, "syncing");
    EXPECT_EQ(items[0].attempts, 2);
    EXPECT_FALSE(items[0].error.has_value());

    // The stored form: OutboxItem members with createdAt, no error member when there is none.
    const auto stored = parseJson(fallbackText().value().toStdString());
    ASSERT_TRUE(stored && stored->is_array());
    // A reference into stored, which therefore has to stay alive for the checks below.
    const json::object& first = stored->get_array()[0].get_object();
    EXPECT_EQ(first.at("createdAt"), json::value(500));
    EXPECT_EQ(first.at("kind"), json::value("sell"));
    EXPECT_FALSE(first.contains("error"));

    // It is on disk before enqueue answers: a restart still sees both items.
    restart();
    // The folder blocking the database is still there after the restart, so these two items can
    // only come from local storage.
    EXPECT_EQ(wait(outbox().count()), 2);
    wait(outbox().remove(1));
    EXPECT_EQ(order(), (std::vector<int>{2}));
}

// The cashier must know when a sale was not kept: with the disk full the write fails, the caller
// hears it in plain words, and what was queued before survives a restart.
void OutboxTest::expectAFullDiskRefusesAndKeeps() {
    enqueueAt(100, kOutboxKindSell, 1);
    enqueueAt(200, kOutboxKindPayment, 2);
    {
        // The limit holds for this block only. It must be lifted before the restart and the last
        // enqueue, which have to be able to write again.
        FullDisk full;
        // GTEST_SKIP leaves this function, so nothing is checked where the limit cannot be set.
        if (!full.active())
            GTEST_SKIP() << "no file-size limit on this platform";
        const std::string sale =
            failureText(outbox().enqueue(kOutboxKindSell, json::value{{"n", 3}}, {}, {}));
        EXPECT_NE(sale.find("La venta no se guardó en este equipo"), std::string::npos) << sale;
        const std::string payment =
            failureText(outbox().enqueue(kOutboxKindPayment, json::value{{"n", 4}}, {}, {}));
        EXPECT_NE(payment.find("El pago no se guardó en este equipo"), std::string::npos) << payment;
        // Asked while the disk is still full: a refused item must not show up in the list, not
        // even until the next start.
        EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    }
    restart();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    // The id is 3, so the two refused items used up no number.
    EXPECT_EQ(enqueueAt(300, kOutboxKindSell, 5), 3);
}

TEST_F(OutboxTest, AFullDiskRefusesTheSaleAndKeepsWhatWasQueued) {
    expectAFullDiskRefusesAndKeeps();
}

TEST_F(OutboxTest, AFullDiskRefusesTheSaleAndKeepsWhatWasQueuedInTheFallback) {
    makeDatabaseUnavailable();
    expectAFullDiskRefusesAndKeeps();
}

// Writes to other items, finished or under way, neither fail an enqueue nor hide its failure.
TEST_F(OutboxTest, AFallbackWriteHearsOnlyItsOwnOutcome) {
    makeDatabaseUnavailable();
    host::LocalStorage& storage = client->services().localStorage();
    const QString queryCache = QStringLiteral("vdr.query-cache.v1");
    // The blocked item has nothing to do with the outbox. Its failed write comes first, to show
    // that the failure is not blamed on the sale queued next.
    blockItem(queryCache);
    storage.setItem(queryCache, QStringLiteral("[]")); // fails on its own, unheard, as persisting does
    EXPECT_EQ(failureText(outbox().enqueue(kOutboxKindSell, json::value{{"n", 1}}, {}, {})), "");
    EXPECT_EQ(wait(outbox().count()), 1);

    // This also deletes the file holding the first sale. The count stays 1 in each round below, so
    // the queue is being answered from memory.
    blockItem(QString::fromLatin1(kOutboxFallbackKey));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Both tasks are started before either is awaited, so a write that succeeds and one that
        // fails are under way together. Ten rounds give the two more chances to meet in a
        // different order.
        auto snapshot =
            offlineDb().cache(QStringLiteral("dashboard-op"), SnapshotOwner{}, json::value{{"r", round}});
        auto sale = outbox().enqueue(kOutboxKindSell, json::value{{"n", 2}}, {}, {});
        // The sale must report its own failure even though the snapshot's write goes through, and
        // the snapshot awaited next must not throw.
        EXPECT_NE(failureText(std::move(sale)), "");
        wait(std::move(snapshot));
        EXPECT_EQ(wait(outbox().count()), 1);
    }
    // The last round wrote 9, so the snapshots went on being stored beside the failing sales.
    EXPECT_EQ(wait(offlineDb().read(QStringLiteral("dashboard-op"), SnapshotOwner{}))->data,
              json::value({{"r", 9}}));
}

// Text that does not parse must not block the till, so the queue starts afresh with id 1. The next
// write replaces the text under the main key, and the copy under the ".unreadable" key is what
// keeps it from being lost.
TEST_F(OutboxTest, UnreadableFallbackCountsAsEmptyAndIsKeptAside) {
    makeDatabaseUnavailable();
    client->services().localStorage().setItem(QString::fromLatin1(kOutboxFallbackKey),
                                              QStringLiteral("{not json"));
    EXPECT_EQ(wait(outbox().count()), 0);
    EXPECT_EQ(enqueueAt(1, kOutboxKindSell, 1), 1);
    EXPECT_EQ(client->services().localStorage().getItem(QStringLiteral("vdr.outbox.v1.unreadable")),
              std::optional<QString>(QStringLiteral("{not json")));
}

TEST_F(OutboxTest, FallbackItemsMoveIntoTheTableOnceWhenTheDatabaseOpens) {
    makeDatabaseUnavailable();
    enqueueAt(100, kOutboxKindSell, 1);
    enqueueAt(200, kOutboxKindPayment, 2);
    wait(outbox().setStatus(2, "failed", std::string("Rechazado")));

    makeDatabaseAvailable();
    // The first call after the database can open moves the items. Status, error and attempts have
    // to travel with them, or a rejected payment would look new.
    const auto items = wait(outbox().all());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].createdAt, 100);
    EXPECT_EQ(items[1].status, "failed");
    EXPECT_EQ(items[1].error, std::optional<std::string>("Rechazado"));
    EXPECT_EQ(items[1].attempts, 1);
    EXPECT_FALSE(items[0].carryKey.has_value()); // they are rows now
    EXPECT_FALSE(fallbackText().has_value());

    // Later starts do not move anything again.
    restart();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    // The markers matter only while the fallback item may still exist. Once it is gone they are
    // cleared as well.
    EXPECT_TRUE(rows("SELECT * FROM outbox_carried").empty());
}

TEST_F(OutboxTest, AMoveCutShortAfterItsCommitIsFinishedWithoutDuplicates) {
    makeDatabaseUnavailable();
    enqueueAt(100, kOutboxKindSell, 1);
    enqueueAt(200, kOutboxKindSell, 2);
    // Taken before the move, because the count() below empties the fallback and this text is
    // needed to put it back.
    const QString before = fallbackText().value();
    makeDatabaseAvailable();
    ASSERT_EQ(wait(outbox().count()), 2);

    // The state a crash right after the commit leaves: rows and markers written, the fallback
    // item still on disk.
    const auto list = parseJson(before.toStdString())->get_array();
    auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
    const json::array ids = wait(db->select("SELECT id FROM outbox ORDER BY id"));
    // Rows were inserted in list order, so the i-th id belongs to the i-th item. Each marker ties
    // an item's carryKey to its row, which is how the next start knows that the item has already
    // been moved.
    for (std::size_t i = 0; i < list.size(); ++i)
        wait(db->execute("INSERT INTO outbox_carried (carry_key, outbox_id) VALUES ($1, $2)",
                         json::array{list[i].at("carryKey"), ids[i].at("id")}));
    // Lets go of the connection before the restart opens the database anew.
    db.reset();
    client->services().localStorage().setItem(QString::fromLatin1(kOutboxFallbackKey), before);
    // setItem returns before the file is written. Without this wait the restart might not find the
    // item, and the test would pass without testing anything.
    wait(client->services().localStorage().settled());

    restart();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(fallbackText().has_value());
    // A second start must find nothing left to finish.
    restart();
    EXPECT_EQ(wait(outbox().count()), 2);
}

TEST_F(OutboxTest, AnItemReadFromTheFallbackIsFoundAgainAfterItMoved) {
    // A row in the database first, then a start on which the database is unavailable.
    const qint64 rowId = enqueueAt(100, kOutboxKindSell, 1);
    // The clash of ids is the point of this test: the row in the table and the fallback item
    // queued later both have id 1.
    ASSERT_EQ(rowId, 1);
    restart();
    const QString aside = databasePath() + QStringLiteral(".aside");
    // In write-ahead mode SQLite keeps committed data in the -wal file until it is copied into the
    // main one, so the three files have to move together. Renaming one that does not exist simply
    // fails and does no harm here.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::rename(databasePath() + suffix, aside + suffix);
    makeDatabaseUnavailable();
    ASSERT_EQ(enqueueAt(200, kOutboxKindSell, 2), 1); // the fallback's own id 1
    const OutboxItem fromFallback = wait(outbox().all()).at(0);
    ASSERT_TRUE(fromFallback.carryKey.has_value());

    // The database comes back while a sync pass still holds that item.
    makeDatabaseAvailable();
    // The folder must be gone before this, as the database file returns to the same path.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::rename(aside + suffix, databasePath() + suffix);
    // The whole item is passed, not its id, so that the queue can follow its carryKey to the row
    // it became. Going by id 1 would change and then remove the sale that was in the table first.
    wait(outbox().setStatus(fromFallback, "syncing"));
    wait(outbox().remove(fromFallback));
    // Row 1 is another sale and must still be there.
    EXPECT_EQ(order(), (std::vector<int>{1}));
}

TEST_F(OutboxTest, EveryItemRecordsTheServerInUseAndItsRegister) {
    const std::string here = server.origin().toStdString();
    makeDatabaseUnavailable();
    // The last argument is the register. The server is not passed: the queue adds the one in use
    // itself.
    wait(outbox().enqueue(kOutboxKindSell, json::value{{"n", 1}}, {}, std::string("demo"), qint64(12)));
    const auto stored = parseJson(fallbackText().value().toStdString());
    EXPECT_EQ(stored->at(0).at("server"), json::value(json::string(here)));
    EXPECT_EQ(stored->at(0).at("registerId"), json::value(12));

    makeDatabaseAvailable();
    // The first call with the database available again, so the fallback item moves in and this
    // sale follows it.
    wait(outbox().enqueue(kOutboxKindSell, json::value{{"n", 2}}, {}, std::string("demo"), qint64(13)));
    restart();
    const auto items = wait(outbox().all());
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].server, std::optional<std::string>(here));
        // Expects 12 for the item that was moved and 13 for the one queued straight into the
        // table, in that order.
        EXPECT_EQ(items[i].registerId, std::optional<qint64>(12 + qint64(i)));
    }
}

TEST_F(OutboxTest, ItemsQueuedBeforeServersWereRecordedBelongToTheServerInUseThen) {
    const std::string here = server.origin().toStdString();
    // A table and a fallback item as an earlier version left them.
    auto db = wait(client->services().sql().load(QString::fromLatin1(kOfflineDbConnection)));
    // This layout has no columns for server or register, and opening it must add them without
    // losing the row.
    wait(db->execute("CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                     "payload TEXT NOT NULL, meta TEXT NOT NULL DEFAULT '{}', tenant TEXT, created_at "
                     "INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', attempts INTEGER NOT NULL "
                     "DEFAULT 0, error TEXT)"));
    // Meta, status and attempts are left to the column defaults, so the row reads as pending with
    // no attempts.
    wait(db->execute("INSERT INTO outbox (kind, payload, tenant, created_at) VALUES ('sell', '{\"n\":1}', "
                     "'demo', 5)"));
    db.reset();
    client->services().localStorage().setItem(
        QString::fromLatin1(kOutboxFallbackKey),
        QStringLiteral(R"([{"id":1,"kind":"sell","payload":{"n":2},"meta":{},"tenant":"demo",)"
                       R"("createdAt":6,"status":"pending","attempts":0}])"));
    // The new client opens both leftovers together. The row in the table stays first and the
    // fallback item comes after it, although each had id 1 in its own place.
    restart();

    const auto items = wait(outbox().all());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    for (const OutboxItem& item : items) {
        EXPECT_EQ(item.server, std::optional<std::string>(here));
        // The register stays empty, since nothing in the old data tells which one it was.
        EXPECT_FALSE(item.registerId);
    }
}

} // namespace

// The notice speaks of sales only when every recovered item is one: 3 of 3 gives "ventas", 3 of 4
// gives "operaciones". One item takes the singular for verb and noun, and zero has a sentence of
// its own.
TEST(OutboxDamageNotice, SaysWhatWasRecoveredInTheCashiersWords) {
    struct Case {
        // Sales are counted within items, so the second number is not above the first.
        qint64 items, sales;
        const char* text;
    };
    const Case cases[] = {
        {3, 3, "Base local dañada: se recuperaron 3 ventas pendientes; copia guardada."},
        {1, 1, "Base local dañada: se recuperó 1 venta pendiente; copia guardada."},
        {4, 3, "Base local dañada: se recuperaron 4 operaciones pendientes; copia guardada."},
        {1, 0, "Base local dañada: se recuperó 1 operación pendiente; copia guardada."},
        {0, 0, "Base local dañada: no se encontraron operaciones pendientes; copia guardada."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            damageNotice(OutboxRecovery{QStringLiteral("vdr.offline.db.damaged-1"), c.items, c.sales, 0}),
            QString::fromUtf8(c.text));
}
