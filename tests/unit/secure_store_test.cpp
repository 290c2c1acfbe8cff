/*
 * Drives the settings store through TestClient, which supplies a data folder and a credential
 * store. Ordinary settings are saved in vdr.secure.json, while the token goes to the credentials
 * and must stay out of that file. The tests break one of the two places, by a damaged file, a
 * refused write or unavailable credentials, then check what later calls see. Building a second
 * TestClient from the first plays a restart over the same data. Calls are coroutines, and
 * awaitTask finishes each one before the next begins.
 */
#include "lib/logger.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/full_disk.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vdr;
namespace json = boost::json;

TEST(SecureStore, StoresValuesUnchangedAndKeepsTheTokenOutOfTheFile) {
    test::TestClient client;
    SecureStore& store = secureStore();
    EXPECT_TRUE(vdr::test::awaitTask(store.get(STORE_KEYS.apiBase)).is_null()); // fresh device

    // False, an empty string and null are the values most easily mistaken for "not set"; the first
    // two must come back exactly as stored.
    vdr::test::awaitTask(store.set(STORE_KEYS.autoPrint, false));
    vdr::test::awaitTask(store.set(STORE_KEYS.printerName, ""));
    vdr::test::awaitTask(store.set(STORE_KEYS.tenant, nullptr));
    vdr::test::awaitTask(store.set(STORE_KEYS.token, "secret-token"));
    EXPECT_EQ(vdr::test::awaitTask(store.get(STORE_KEYS.autoPrint)), json::value(false));
    EXPECT_EQ(vdr::test::awaitTask(store.get(STORE_KEYS.printerName)), json::value(""));
    EXPECT_TRUE(vdr::test::awaitTask(store.get(STORE_KEYS.tenant)).is_null());
    // The typed key and the plain key name the same token: it was set through STORE_KEYS and is
    // read here through settings.
    EXPECT_EQ(vdr::test::awaitTask(store.read(settings::token)), QString("secret-token"));
    EXPECT_EQ(client.credentials().value(), QString("secret-token"));

    QFile file(QDir(client.dataDir()).filePath("vdr.secure.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Both the key name and the value are searched for, so not even an empty token entry may
    // appear in the file.
    EXPECT_FALSE(text.contains("auth_token"));
    EXPECT_FALSE(text.contains("secret-token"));

    vdr::test::awaitTask(store.erase(settings::token));
    EXPECT_TRUE(vdr::test::awaitTask(store.get(STORE_KEYS.token)).is_null());
    EXPECT_FALSE(client.credentials().value().has_value());
}

TEST(SecureStore, ALoadThatFailsIsRetriedByTheNextCall) {
    test::TestClient client;
    const QString path = QDir(client.dataDir()).filePath("vdr.secure.json");
    QDir().mkpath(path); // a folder where the file should be: unreadable
    EXPECT_THROW(vdr::test::awaitTask(secureStore().get(STORE_KEYS.apiBase)), std::runtime_error);
    // With the folder gone there is simply no file, which reads as null. The first failure must
    // therefore not be remembered as the result of loading.
    QDir().rmdir(path);
    EXPECT_TRUE(vdr::test::awaitTask(secureStore().get(STORE_KEYS.apiBase)).is_null());
}

TEST(SecureStore, ADamagedFileIsSetAsideAndLogged) {
    test::TestClient first;
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.paperWidth, "58"));
    const QString path = QDir(first.dataDir()).filePath("vdr.secure.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text stops inside a string value, so it cannot be parsed as JSON at all.
    f.write("{\"printer_paper_width\": \"5");
    f.close();

    test::TestClient restarted(first, true);
    // The logger outlives a single test, so a non-empty log proves nothing. The last id is noted
    // first, with 0 for an empty log, and a greater one afterwards shows that this read added an
    // entry.
    const qint64 before = logger().entries().isEmpty() ? 0 : logger().entries().last().id;
    EXPECT_TRUE(vdr::test::awaitTask(secureStore().get(STORE_KEYS.paperWidth)).is_null());
    EXPECT_TRUE(QFile::exists(path + ".bad"));
    ASSERT_FALSE(logger().entries().isEmpty());
    EXPECT_GT(logger().entries().last().id, before);
    EXPECT_EQ(logger().entries().last().scope, QStringLiteral("settings"));
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.paperWidth, "80")); // the store works again
}

TEST(SecureStore, AMissingCredentialStoreIsAFailureTheCallerSees) {
    test::TestClient client;
    // Without this stored tenant the token read below would return nothing instead of throwing,
    // because the credential store is only asked when the settings hold a session.
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.tenant, "demo")); // a device that had a session
    client.credentials().setUnavailable(true);
    EXPECT_THROW(vdr::test::awaitTask(secureStore().set(STORE_KEYS.token, "t")), std::runtime_error);
    EXPECT_THROW(vdr::test::awaitTask(secureStore().get(STORE_KEYS.token)), std::runtime_error);
    // Other settings do not depend on it.
    vdr::test::awaitTask(secureStore().set(STORE_KEYS.printerName, "Caja 1"));
}

// Start-up does not wait for the credential store on a device whose settings never held a session.
TEST(SecureStore, TheTokenIsOnlyAskedForWhenTheSettingsHoldASession) {
    {
        test::TestClient fresh;
        fresh.credentials().setUnavailable(true); // asking it would fail
        EXPECT_FALSE(vdr::test::awaitTask(secureStore().read(settings::token)).has_value());
    }

    test::TestClient signedIn;
    vdr::test::awaitTask(secureStore().write(settings::token, std::optional<QString>(QStringLiteral("tok"))));
    // What marks a session is that the tenant key is present, not that it has a value. The
    // restarted client must still find the token with the tenant stored as null.
    vdr::test::awaitTask(
        secureStore().write(settings::tenant, std::optional<QString>())); // null, yet present
    test::TestClient restarted(signedIn, true);
    EXPECT_EQ(vdr::test::awaitTask(secureStore().read(settings::token)), QStringLiteral("tok"));
}

// A write the disk refused is not kept in memory either: neither a reader in this run nor the next
// successful write of another setting may bring it back.
TEST(SecureStore, AWriteTheDiskRefusedIsRolledBackInMemory) {
    test::TestClient first;
    SecureStore& store = secureStore();
    vdr::test::awaitTask(store.set(STORE_KEYS.printerName, "Caja 1"));
    {
        // The inner block limits how long the disk counts as full; the save of the paper width
        // further down needs it to be over.
        vdr::test::FullDisk full;
        if (!full.active())
            GTEST_SKIP() << "no file-size limit on this platform";
        // The three refused calls need different undoing: an overwritten value goes back to "Caja
        // 1", a newly added key disappears, and a removed key returns.
        EXPECT_ANY_THROW(vdr::test::awaitTask(store.set(STORE_KEYS.printerName, "Caja 2")));
        EXPECT_ANY_THROW(
            vdr::test::awaitTask(store.set(STORE_KEYS.posOpenRegister, json::object{{"locationId", 3}})));
        EXPECT_ANY_THROW(vdr::test::awaitTask(store.remove(STORE_KEYS.printerName)));
    }
    EXPECT_EQ(vdr::test::awaitTask(store.get(STORE_KEYS.printerName)), json::value("Caja 1"));
    EXPECT_TRUE(vdr::test::awaitTask(store.get(STORE_KEYS.posOpenRegister)).is_null());

    vdr::test::awaitTask(store.set(STORE_KEYS.paperWidth, "58")); // saves the whole file again
    // Memory was checked above, and this checks the disk. Had a refused value lingered in memory,
    // the successful save would have written it out, and the restart would read "Caja 2" or an
    // open register.
    test::TestClient restarted(first, true);
    EXPECT_EQ(vdr::test::awaitTask(secureStore().get(STORE_KEYS.printerName)), json::value("Caja 1"));
    EXPECT_TRUE(vdr::test::awaitTask(secureStore().get(STORE_KEYS.posOpenRegister)).is_null());
    EXPECT_EQ(vdr::test::awaitTask(secureStore().get(STORE_KEYS.paperWidth)), json::value("58"));
}
