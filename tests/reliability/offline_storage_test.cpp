// Local storage in trouble at start: an offline database that cannot be opened, and a persisted
// query cache that is corrupt or oversized. The program keeps working and loses nothing.

#include "hooks/use_query.h"
#include "lib/clock.h"
#include "lib/connectivity.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "reliability_support.h"
#include "support/erp_sim_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

class OfflineStorage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }
    void SetUp() override {
        sim().reset();
        session = sim().login("admin", "admin123");
        fixtures = sim().fixtures();
    }
    static ErpSimProcess& sim() { return *s_sim; }
    QString databasePath() const { return QDir(root.path()).filePath(QStringLiteral("data/vdr.offline.db")); }

    QTemporaryDir root;
    ErpSimProcess::Session session;
    json::object fixtures;

private:
    static inline std::unique_ptr<ErpSimProcess> s_sim;
};

TEST_F(OfflineStorage, ItemsQueuedWhileTheDatabaseCannotOpenAreCarriedOverOnceAndSent) {
    const json::value& water = fixtures.at("products").at("water");
    const qint64 due = fixtures.at("sales").at("due").at(0).to_number<qint64>();
    std::vector<std::string> keys;
    std::string paymentKey = newIdempotencyKey();
    // The database path is taken by a folder: SQLite cannot open it (this holds for root too).
    ASSERT_TRUE(QDir().mkpath(databasePath()));
    {
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        sim().down();
        ASSERT_FALSE(awaitTask(useConnectivity().check()));
        for (int i = 0; i < 3; ++i) {
            keys.push_back(newIdempotencyKey());
            const Sell queued =
                awaitTask(createSell(cashSale(water.at("product_id").to_number<qint64>(),
                                              water.at("variation_id").to_number<qint64>(), 5, keys.back())));
            EXPECT_EQ(queued.id(), -(i + 1)); // the fallback numbers them from 1
        }
        awaitTask(addTransactionPayment(due, PaymentInput{1, "cash", std::nullopt, paymentKey}));
        EXPECT_EQ(awaitTask(outbox().count()), 4);
        EXPECT_TRUE(shop.services().localStorage().getItem(QString::fromLatin1(kOutboxFallbackKey)));
    }

    // The next start finds the database openable again and the server up.
    ASSERT_TRUE(QDir(databasePath()).removeRecursively());
    sim().up();
    {
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        EXPECT_EQ(awaitTask(outbox().count()), 4);
        EXPECT_FALSE(shop.services().localStorage().getItem(QString::fromLatin1(kOutboxFallbackKey)));
        awaitTask(useSync().sync());
        EXPECT_EQ(awaitTask(outbox().count()), 0);
    }
    {
        // And once more: nothing comes back from the fallback.
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        EXPECT_EQ(awaitTask(outbox().count()), 0);
    }
    for (const std::string& key : keys)
        EXPECT_EQ(sim().countSalesWithKey(key), 1);
    EXPECT_EQ(sim().countPaymentsWithKey(paymentKey), 1);
}

QCoro::Task<json::value> fetchMethods() {
    co_return co_await getPaymentMethods();
}

TEST_F(OfflineStorage, ACorruptOrOversizedQueryCacheLeavesANormalStartWithAnEmptyCache) {
    const QString localDir = QDir(root.path()).filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(localDir));
    const std::string entry = R"({"key":["products"],"data":[1,2,3],"at":)" +
                              std::to_string(QDateTime::currentMSecsSinceEpoch()) + "}";
    const QByteArray copies[] = {
        QByteArray("[{\"key\":[\"products\"],\"data\":[1,2"), // cut short mid-write
        QByteArray("\x00\x01\xfe garbage", 12),
        QByteArray(5'000'000, ' ') + "[" + QByteArray::fromStdString(entry) + "]", // beyond the limit
    };
    for (const QByteArray& copy : copies) {
        SCOPED_TRACE(copy.left(20).toStdString());
        {
            // The item's file as the host keeps it: one file per key in the local data folder.
            FolderClient probe(root.path(), sim().origin(), session.token, session.tenant);
            QFile file(probe.services().localStorage().fileFor(QString::fromLatin1(kQueryCacheStorageKey)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(copy);
        }
        FolderClient shop(root.path(), sim().origin(), session.token, session.tenant);
        timings().queryPersistDelayMs = 20;
        QueryClient& cache = queryClient();
        EXPECT_EQ(hydrateQueryCache(cache), 0);
        EXPECT_EQ(cache.size(), 0u);
        persistQueryCache(cache);
        startConnectivity();
        startSync();

        // Screens read as usual, and the next save replaces the bad copy with a good one.
        QueryObserver methods;
        methods.setQuery(QueryKey{"payment-methods"}, [] { return fetchMethods(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return methods.isSuccess(); }, 10000));
        EXPECT_TRUE(member(*methods.data(), "cash"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto text =
                    shop.services().localStorage().getItem(QString::fromLatin1(kQueryCacheStorageKey));
                return text && text->contains(QStringLiteral("payment-methods"));
            },
            5000));
        (void)QTest::qWaitFor([] { return useConnectivity().server() != ServerState::Unknown; }, 10000);
        timings() = Timings{};
    }
}

} // namespace
