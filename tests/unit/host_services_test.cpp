/*
 * Exercises the host's storage against real files in temporary folders: the settings file, atomic
 * writes, SQLite and per-item local storage, plus a credential store held in memory. The
 * file-based tests each start from an empty QTemporaryDir, wait for the asynchronous work, and
 * then check both what the service reports and what lies on disk. Persistence is checked by
 * opening a second instance on the same folder. Several failures are provoked through the file
 * system itself, such as a folder standing where a file should be, and read through failureText.
 */
#include "host/atomic_file.h"
#include "host/credential_store.h"
#include "host/local_storage.h"
#include "host/settings_file_store.h"
#include "host/sql_service.h"
#include "support/await_task.h"
#include "support/full_disk.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace json = boost::json;

namespace {

// Runs the task that the callable makes and returns the text of its exception, or an empty string
// when it succeeds. It takes a callable and not a finished task so that an exception thrown while
// the task is being created is caught as well. An exception with an empty what() would look like
// success.
template <typename F> std::string failureText(F&& call) {
    try {
        vdr::test::awaitTask(call());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A file that cannot be opened gives empty bytes, just as an empty file does, so a comparison with
// non-empty content fails in both cases.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SettingsFileStore, LoadsOnceWritesWholeAndSurvivesARestart) {
    QTemporaryDir dir;
    // Neither level exists yet, so the store has to create the whole path.
    const QString folder = dir.filePath("data/nested");
    {
        // The scope ends this store before its file is read back and opened again, as a restart
        // would.
        host::SettingsFileStore store(folder);
        auto first = vdr::test::awaitTask(store.load("vdr.secure.json"));
        auto second = vdr::test::awaitTask(store.load("vdr.secure.json"));
        EXPECT_EQ(first, second); // one in-memory copy per file
        EXPECT_TRUE(first->data().empty());
        first->set("auto_print_receipt", false);
        first->set("printer_name", "");
        // This save puts printer_name on disk so that the next one has to drop it. Merging into
        // the old file instead of rewriting it whole would leave the key behind.
        vdr::test::awaitTask(first->save());
        first->set("api_base", "https://x");
        first->remove("printer_name");
        vdr::test::awaitTask(first->save());
    }
    // Compared as parsed JSON, so spacing and key order do not matter.
    const auto onDisk = json::parse(readAll(QDir(folder).filePath("vdr.secure.json")).toStdString());
    EXPECT_EQ(onDisk, json::parse(R"({"auto_print_receipt":false,"api_base":"https://x"})"));
    // Hidden files are listed too, since a leftover temporary file may have a name that starts
    // with a dot.
    EXPECT_TRUE(QDir(folder).entryList({"*.tmp", "*~"}, QDir::Files | QDir::Hidden).isEmpty());

    host::SettingsFileStore reopened(folder);
    auto file = vdr::test::awaitTask(reopened.load("vdr.secure.json"));
    // get() gives a pointer, so a stored false can be told from an absent key. The ASSERT stops
    // the test before a null one is dereferenced.
    ASSERT_NE(file->get("auto_print_receipt"), nullptr);
    EXPECT_EQ(*file->get("auto_print_receipt"), json::value(false));
}

TEST(SettingsFileStore, SetsAsideAFileThatIsNotJson) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vdr.secure.json");
    // Three kinds of damage: JSON cut short, valid JSON that is an array and not an object, and
    // raw bytes. The last passes its length because its second byte is zero and would otherwise
    // end the string.
    for (const QByteArray& bad :
         {QByteArray("{\"api_base\": \"trunc"), QByteArray("[1,2]"), QByteArray("\xff\x00", 2)}) {
        // Removes the copy the previous round set aside, so that every round starts from the same
        // state.
        QFile::remove(path + ".bad");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        host::SettingsFileStore store(dir.path());
        auto file = vdr::test::awaitTask(store.load("vdr.secure.json"));
        EXPECT_TRUE(file->data().empty());
        ASSERT_TRUE(file->setAside().has_value());
        EXPECT_EQ(readAll(*file->setAside()), bad); // kept for support, not lost
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(SettingsFileStore, ReportsAFolderItCannotWrite) {
    QTemporaryDir dir;
    // A file where the folder should be: no write can succeed, even as root.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    host::SettingsFileStore store(dir.filePath("blocked/data"));
    // Loading succeeds even though the folder cannot exist; the trouble is reported by the save.
    auto file = vdr::test::awaitTask(store.load("vdr.secure.json"));
    file->set("k", 1);
    EXPECT_NE(failureText([&] { return file->save(); }), "");
}

// A small write is only buffered, and the disk refuses it when the buffer is flushed; the old file
// must survive and the writer must hear of it.
TEST(AtomicWrite, AFullDiskKeepsTheOldFileAndReportsTheFailure) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("item");
    // The returned value is the error, so having none means the write succeeded.
    ASSERT_FALSE(host::writeFileAtomically(plain, "old").has_value());
    host::SettingsFileStore store(dir.path());
    auto settings = vdr::test::awaitTask(store.load("vdr.secure.json"));
    settings->set("api_base", "https://erp.example.test");
    vdr::test::awaitTask(settings->save());
    const QByteArray settingsBefore = readAll(settings->path());

    // Both files got their old content before this point, so there is something to lose when the
    // writes below are refused.
    vdr::test::FullDisk full;
    if (!full.active())
        GTEST_SKIP() << "no file-size limit on this platform";
    // The two report failure differently: the free function returns an error, while the settings
    // task throws.
    EXPECT_TRUE(host::writeFileAtomically(plain, "new content").has_value());
    settings->set("printer_name", "Caja 1");
    EXPECT_NE(failureText([&] { return settings->save(); }), "");
    full.end();

    EXPECT_EQ(readAll(plain), QByteArray("old"));
    EXPECT_EQ(readAll(settings->path()), settingsBefore);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"item", "vdr.secure.json"}));
}

TEST(SqlService, BindsParametersAndSharesOneConnectionPerFile) {
    QTemporaryDir dir;
    host::SqlService sql(dir.filePath("db"));
    auto db = vdr::test::awaitTask(sql.load("sqlite:vdr.offline.db"));
    EXPECT_EQ(db, vdr::test::awaitTask(sql.load("sqlite:vdr.offline.db")));
    vdr::test::awaitTask(db->execute(
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b REAL, c INTEGER, d TEXT)"));
    // Covers how JSON values reach a column: text that looks like SQL is stored literally, true
    // comes back as 1, and an object is kept as its JSON text.
    const auto inserted = vdr::test::awaitTask(
        db->execute("INSERT INTO t (a, b, c, d) VALUES ($1, $2, $3, $4)",
                    json::array{"x'); DROP TABLE t; --", 2.5, true, json::object{{"k", 1}}}));
    EXPECT_EQ(inserted.rowsAffected, 1);
    EXPECT_EQ(inserted.lastInsertId, 1);
    vdr::test::awaitTask(db->execute("INSERT INTO t (a) VALUES ($1)", json::array{nullptr}));
    const auto rows =
        vdr::test::awaitTask(db->select("SELECT * FROM t WHERE id >= $1 ORDER BY id", json::array{1}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], json::parse(R"({"id":1,"a":"x'); DROP TABLE t; --","b":2.5,"c":1,"d":"{\"k\":1}"})"));
    EXPECT_TRUE(rows[1].at("a").is_null());
    // "$n" takes the n-th value wherever it stands and however often it is used.
    const auto swapped = vdr::test::awaitTask(
        db->select("SELECT $2 AS second, $1 AS first, $2 || $3 AS again", json::array{"uno", "dos", "tres"}));
    EXPECT_EQ(swapped[0], json::parse(R"({"second":"dos","first":"uno","again":"dostres"})"));

    const auto mode = vdr::test::awaitTask(db->select("PRAGMA journal_mode"));
    EXPECT_EQ(mode[0].at("journal_mode"), json::value("wal"));
    // Read through the service's own connection, because in SQLite this setting belongs to the
    // connection and is not stored in the file.
    const auto sync = vdr::test::awaitTask(db->select("PRAGMA synchronous"));
    EXPECT_EQ(sync[0].at("synchronous"), json::value(2)); // FULL

    EXPECT_NE(failureText([&] { return db->execute("INSERT INTO missing VALUES (1)"); }), "");
}

// An opening still in flight when its service goes away (a client torn down mid-start) lands on
// its own state: the connection it hands back works, and nothing of the dead service is touched.
TEST(SqlService, AnOpeningOutlivesItsService) {
    QTemporaryDir dir;
    auto sql = std::make_unique<host::SqlService>(dir.path());
    // A QCoro task starts running when it is created, so the opening is already under way when the
    // service is destroyed on the next line.
    QCoro::Task<std::shared_ptr<host::SqlDatabase>> opening = sql->load("sqlite:late.db");
    sql.reset();
    auto db = vdr::test::awaitTask(std::move(opening));
    ASSERT_TRUE(db);
    vdr::test::awaitTask(db->execute("CREATE TABLE t (a INTEGER)"));
    EXPECT_EQ(vdr::test::awaitTask(db->execute("INSERT INTO t VALUES (1)")).rowsAffected, 1);
}

// A path that cannot be opened fails; a damaged file is kept aside untouched and a fresh one
// takes its place, so work goes on.
TEST(SqlService, FailsOnWhatCannotOpenAndSetsADamagedFileAside) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("vdr.offline.db"); // a folder where the file should be
    host::SqlService sql(dir.path());
    EXPECT_NE(failureText([&] { return sql.load("sqlite:vdr.offline.db"); }), "");
    QFile junk(dir.filePath("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // SQLite recognises a database by its header, which these bytes lack.
    junk.write(QByteArray(4096, 'z'));
    junk.close();
    // Empty text means the load succeeded despite the damaged file.
    EXPECT_EQ(failureText([&] { return sql.load("sqlite:junk.db"); }), "");
    // The end of the kept file's name is not fixed, so it is found by pattern, and there must be
    // exactly one.
    const QStringList kept = QDir(dir.path()).entryList({"junk.db.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile copy(dir.filePath(kept.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(4096, 'z'));
}

TEST(LocalStorage, KeepsItemsAcrossInstancesUnderSafeFileNames) {
    QTemporaryDir dir;
    {
        host::LocalStorage storage(dir.path());
        EXPECT_FALSE(storage.getItem("vdr.query-cache.v1").has_value());
        storage.setItem("vdr.query-cache.v1", "[1]");
        storage.setItem("vdr.snap.dashboard-mgr._", "ñ");
        // Used as a path just as it stands, this key would climb out of the folder.
        storage.setItem("../../escape", "x");
        EXPECT_EQ(storage.getItem("vdr.query-cache.v1"), QString("[1]"));
        storage.removeItem("vdr.snap.dashboard-mgr._");
        // Waits for pending file work before the instance goes away, so the reopened one reads
        // finished files.
        vdr::test::awaitTask(storage.settled());
    }
    host::LocalStorage reopened(dir.path());
    EXPECT_EQ(reopened.getItem("vdr.query-cache.v1"), QString("[1]"));
    EXPECT_FALSE(reopened.getItem("vdr.snap.dashboard-mgr._").has_value());
    EXPECT_EQ(reopened.getItem("../../escape"), QString("x"));
    // Every item is a file inside the folder, whatever its key.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains('/'));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../../escape")));
}

// Writes run together; each caller hears its own outcome, never another item's failure.
TEST(LocalStorage, EachWriteAnswersItsOwnOutcome) {
    QTemporaryDir dir;
    host::LocalStorage storage(dir.path());
    // A directory at the item's own path makes every write of "blocked" fail while the other keys
    // go through.
    ASSERT_TRUE(QDir().mkpath(storage.fileFor("blocked"))); // a folder where the item's file goes
    std::vector<std::pair<const char*, host::LocalStorage::Outcome>> writes;
    // Outcomes are collected first and waited for only after all fifteen operations are issued, so
    // that writes to the same key can overlap.
    for (int round = 0; round < 5; ++round) {
        writes.emplace_back("fine", storage.setItem("fine", QString::number(round)));
        writes.emplace_back("blocked", storage.setItem("blocked", "v"));
        // Nothing was ever stored under this key; removing it still counts as a success.
        writes.emplace_back("gone", storage.removeItem("gone"));
    }
    for (auto& [key, outcome] : writes) {
        outcome.waitForFinished();
        // A value in the result is the error, so the "blocked" writes alone must carry one.
        // Wrapping the key in std::string compares the text and not two pointers.
        EXPECT_EQ(outcome.result().has_value(), std::string(key) == "blocked") << key;
    }
    EXPECT_EQ(storage.getItem("blocked"), QString("v")); // memory runs ahead of the failed file
    // The last round stored "4", so overlapping writes must leave the latest value in the file,
    // not an earlier one that finished late.
    EXPECT_EQ(readAll(storage.fileFor("fine")), QByteArray("4"));
}

TEST(MemoryCredentialStore, FailsVisiblyWhenUnavailable) {
    host::MemoryCredentialStore store;
    vdr::test::awaitTask(store.write("abc"));
    EXPECT_EQ(vdr::test::awaitTask(store.read()), QString("abc"));
    // An unavailable store must not pass for an empty one: reading has to throw, even though "abc"
    // was written before.
    store.setUnavailable(true);
    EXPECT_NE(failureText([&] { return store.read(); }), "");
    EXPECT_NE(failureText([&] { return store.write("x"); }), "");
}
