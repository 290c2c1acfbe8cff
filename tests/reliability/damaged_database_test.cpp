// The offline database damaged between two runs while sales wait in it: the next start keeps the
// damaged file aside, queues again every sale that can still be read, tells the cashier, and the
// sales reach the server exactly once — also the one that had already arrived before the damage.

#include "components/ui/theme.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "lib/connectivity.h"
#include "lib/offline_db.h"
#include "reliability_support.h"
#include "support/erp_sim_process.h"
#include "support/settle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vdr;
using namespace vdr::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

int pageSizeOf(const QByteArray& db) {
    return (quint8(db[16]) << 8) | quint8(db[17]);
}

// The first page of a table, read while the file is still sound.
int rootPage(const QString& path, const char* table) {
    sqlite3* db = nullptr;
    int page = 0;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            page = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return page;
}

void overwrite(QByteArray& db, qsizetype at, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i)
        db[at + i] = char(0xA5 ^ (i * 31));
}

struct Damage {
    const char* name;
    bool crashed; // the run ended by a kill: the sales are still in the write-ahead log
    std::function<void(QByteArray& db, const QString& path)> apply;
};

class DamagedDatabase : public ::testing::TestWithParam<Damage> {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }
    void SetUp() override {
        sim().reset();
        session = sim().login("admin", "admin123");
        fixtures = sim().fixtures();
    }
    static ErpSimProcess& sim() { return *s_sim; }
    QString data() const { return QDir(root.path()).filePath(QStringLiteral("data")); }
    QString databasePath() const { return QDir(data()).filePath(QStringLiteral("vdr.offline.db")); }
    QStringList damagedCopies() const {
        return QDir(data()).entryList({QStringLiteral("vdr.offline.db.damaged-*")}, QDir::Files, QDir::Name);
    }

    QCoro::Task<Sell> sell(std::string key) {
        const json::value& water = fixtures.at("products").at("water");
        co_return co_await createSell(cashSale(water.at("product_id").to_number<qint64>(),
                                               water.at("variation_id").to_number<qint64>(), 5,
                                               std::move(key)));
    }

    QTemporaryDir root;
    ErpSimProcess::Session session;
    json::object fixtures;

private:
    static inline std::unique_ptr<ErpSimProcess> s_sim;
};

TEST_P(DamagedDatabase, QueuedSalesAreRecoveredKeptAsideAndSentExactlyOnce) {
    const Damage& damage = GetParam();
    {
        // A first run leaves the tables and a catalog snapshot on disk.
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        EXPECT_EQ(awaitTask(outbox().count()), 0);
        awaitTask(offlineDb().cache(QStringLiteral("catalog-1"),
                                    SnapshotOwner{QStringLiteral("demo"), sim().origin()},
                                    json::value{{"products", json::array{1, 2, 3}}}));
    }

    std::vector<std::string> keys{newIdempotencyKey(), newIdempotencyKey(), newIdempotencyKey()};
    QByteArray crashImage, crashLog;
    {
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        // The first sale reaches the server, but its answer is lost: it is queued all the same.
        sim().dropAfterCommit(1, {"sell"});
        EXPECT_TRUE(awaitTask(sell(keys[0])).isOffline());
        sim().down();
        useConnectivity().markDown();
        EXPECT_TRUE(awaitTask(sell(keys[1])).isOffline());
        EXPECT_TRUE(awaitTask(sell(keys[2])).isOffline());
        ASSERT_EQ(awaitTask(outbox().count()), 3);
        crashImage = readFile(databasePath());
        crashLog = readFile(databasePath() + QStringLiteral("-wal"));
    }
    ASSERT_EQ(sim().countSalesWithKey(keys[0]), 1);
    if (damage.crashed) {
        // The files as a kill leaves them: the log not yet written back into the database.
        ASSERT_FALSE(crashLog.isEmpty());
        writeFile(databasePath(), crashImage);
        writeFile(databasePath() + QStringLiteral("-wal"), crashLog);
        QFile::remove(databasePath() + QStringLiteral("-shm"));
    }
    QByteArray db = readFile(databasePath());
    damage.apply(db, databasePath());
    writeFile(databasePath(), db);
    const QByteArray damaged = readFile(databasePath());

    sim().up();
    {
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        EXPECT_EQ(awaitTask(outbox().count()), 3);
        // The damaged file is kept as it was found, with its log, and a fresh one is in use.
        const QStringList copies = damagedCopies();
        ASSERT_FALSE(copies.isEmpty());
        const QString kept = QDir(data()).filePath(copies.first());
        EXPECT_EQ(readFile(kept), damaged);
        if (damage.crashed)
            EXPECT_EQ(readFile(kept + QStringLiteral("-wal")), crashLog);
        // Snapshots are only a cache: they go with the damaged file.
        EXPECT_FALSE(awaitTask(offlineDb().read(QStringLiteral("catalog-1"),
                                                SnapshotOwner{QStringLiteral("demo"), sim().origin()})));

        awaitTask(useSync().refreshCount());
        EXPECT_EQ(useSync().damageNotice(),
                  QStringLiteral("Base local dañada: se recuperaron 3 ventas pendientes; copia guardada."));
        awaitTask(useSync().sync());
        EXPECT_EQ(awaitTask(outbox().count()), 0);
    }
    {
        // The next start recovers nothing a second time.
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        EXPECT_EQ(awaitTask(outbox().count()), 0);
        EXPECT_FALSE(outbox().recoveredNow());
        EXPECT_EQ(awaitTask(outbox().recoveries()).size(), 1u);
        // Diagnóstico still tells support what happened and where the copy is.
        ui::installTheme(*qApp);
        DiagnosticsScreen screen;
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.damageText().has_value(); }, 10000));
        EXPECT_TRUE(screen.damageText()->startsWith(
            QStringLiteral("Base local dañada: se recuperaron 3 ventas pendientes; copia guardada.")));
        EXPECT_TRUE(screen.damageText()->contains(damagedCopies().first()));
        settleClient();
    }
    for (const std::string& key : keys)
        EXPECT_EQ(sim().countSalesWithKey(key), 1) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedDatabase,
    ::testing::Values(
        // "file is not a database": SQLite itself reads the rest once the header is restored.
        Damage{"HeaderOverwritten", false,
               [](QByteArray& db, const QString&) {
                   overwrite(db, 0, 100);
               }},
        // The whole first page, with the list of tables: the pages are read one by one.
        Damage{"FirstPageOverwritten", false,
               [](QByteArray& db, const QString&) {
                   overwrite(db, 0, pageSizeOf(db));
               }},
        // Cut after the first page after a kill: the sales are still in the log.
        Damage{"CutAfterFirstPageAfterAKill", true,
               [](QByteArray& db, const QString&) {
                   db.truncate(pageSizeOf(db));
               }},
        // Only the snapshot table is damaged: the queue is read as it stands.
        Damage{"SnapshotTableDamaged", false,
               [](QByteArray& db, const QString& path) {
                   const int page = rootPage(path, "snapshots");
                   ASSERT_GT(page, 1);
                   overwrite(db, qsizetype(page - 1) * pageSizeOf(db), pageSizeOf(db));
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
