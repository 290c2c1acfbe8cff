/*
 * Checks the typed settings in two steps. First fromStored is called directly with JSON values of
 * many types, to pin down which ones are accepted and which fall back to the default. Then typed
 * values go through the store, and both the raw text of the file and the values read back are
 * compared. The token takes the same write and read calls but must not show up in the file.
 */
#include "lib/clock.h"
#include "lib/config.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/test_client.h"

#include <QDir>
#include <QFile>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;
namespace json = boost::json;

// Each reader's default for an absent key and for a stored value of an unexpected type.
TEST(Settings, AbsentOrUnexpectedValuesReadAsEachSettingsDefault) {
    test::TestClient client;
    const json::value odd[] = {nullptr, json::value(12), json::value("x"), json::value(true),
                               json::value(json::array{})};
    // The expected result follows from the type of the stored value. Only "x" is a string, so it
    // alone replaces the defaults of apiBase and printerName; autoPrint needs a real boolean true,
    // so 12 and "x" read as false.
    for (const json::value& stored : odd) {
        const std::string shown = json::serialize(stored);
        EXPECT_EQ(settings::apiBase.fromStored(stored),
                  stored.is_string() ? QStringLiteral("x") : APP().defaultApiBase)
            << shown;
        EXPECT_EQ(settings::printerName.fromStored(stored),
                  stored.is_string() ? QStringLiteral("x") : QString())
            << shown;
        // Being a string is not enough here: "x" still gives "80", whereas "58" is accepted after
        // the loop.
        EXPECT_EQ(settings::paperWidth.fromStored(stored), QStringLiteral("80")) << shown;
        EXPECT_EQ(settings::autoPrint.fromStored(stored), stored == json::value(true)) << shown;
        EXPECT_EQ(settings::tenant.fromStored(stored).has_value(), stored.is_string()) << shown;
    }
    EXPECT_EQ(settings::paperWidth.fromStored(json::value("58")), QStringLiteral("58"));

    // A timeout has to be a number above zero. Zero, -5 and the text "9000" all give 6000, while
    // 0.5 is kept without rounding or a lower limit.
    struct Case {
        json::value stored;
        double expected;
    } timeouts[] = {{nullptr, 6000},
                    {json::value(0), 6000},
                    {json::value(-5), 6000},
                    {json::value("9000"), 6000},
                    {json::value(15000), 15000},
                    {json::value(0.5), 0.5}};
    for (const Case& c : timeouts)
        EXPECT_EQ(settings::healthTimeoutMs.fromStored(c.stored), c.expected) << json::serialize(c.stored);
    EXPECT_EQ(timings().healthTimeoutMs, settings::kHealthTimeoutDefaultMs);
}

TEST(Settings, TypedWritesStoreWhatTheFileAlwaysHeld) {
    test::TestClient client;
    SecureStore& store = secureStore();
    // The value is a double, which Boost.JSON would print in exponent form as 1.5E4. The file must
    // hold the plain 15000, hence the search for "E4" below.
    test::awaitTask(store.write(settings::healthTimeoutMs, 15000.0));
    test::awaitTask(store.write(settings::autoPrint, false));
    test::awaitTask(store.write(settings::tenant, std::optional<QString>()));
    test::awaitTask(store.write(settings::paperWidth, QStringLiteral("58")));
    test::awaitTask(store.write(settings::token, std::optional<QString>(QStringLiteral("tok"))));

    QFile file(QDir(client.dataDir()).filePath("vdr.secure.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\"health_timeout_ms\":15000")) << text.constData();
    EXPECT_FALSE(text.contains("E4")); // a whole number stays one
    EXPECT_TRUE(text.contains("\"auto_print_receipt\":false"));
    EXPECT_TRUE(text.contains("\"tenant_id\":null"));
    // This search would also match a key name containing "token", so neither the key nor the value
    // may be present.
    EXPECT_FALSE(text.contains("tok"));

    EXPECT_EQ(test::awaitTask(store.read(settings::healthTimeoutMs)), 15000.0);
    EXPECT_EQ(test::awaitTask(store.read(settings::paperWidth)), QStringLiteral("58"));
    EXPECT_FALSE(test::awaitTask(store.read(settings::autoPrint)));
    EXPECT_EQ(test::awaitTask(store.read(settings::token)), QStringLiteral("tok"));
}
