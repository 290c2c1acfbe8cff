// A few hundred queued sales and payments replayed while the server goes down now and then,
// answers slowly, fails with 500 and drops connections: in the end the server holds each exactly
// once, in the order they were made (a 500 ends the pass rather than letting younger items
// overtake), and the outbox keeps only what the server refused.

#include "lib/connectivity.h"
#include "reliability_support.h"
#include "support/erp_sim_process.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace vdr;
using namespace vdr::test;

namespace {

std::vector<std::string> paymentKeysInOrder(const json::value& answer) {
    std::vector<std::string> keys;
    if (const json::value* list = member(answer, "payments"); list && list->is_array())
        for (const json::value& p : list->get_array())
            if (auto k = stringMember(p, "idempotency_key"))
                keys.push_back(*k);
    return keys;
}

TEST(SyncSoak, EverythingArrivesOnceThroughRandomFaults) {
    ErpSimProcess sim;
    const auto session = sim.login("admin", "admin123");
    const json::object fixtures = sim.fixtures();
    const qint64 baseline = sim.lastTransactionId();
    const json::value lastPayment = sim.admin("GET", "state").at("last_payment_id");
    QTemporaryDir root;
    FolderClient shop(root.path(), sim.origin(), session.token, session.tenant);

    // The queue: 300 sales, every 40th of a product the branch does not have (refused), and a
    // payment on an open credit sale after every third sale.
    const json::value& untracked = fixtures.at("products").at("untracked");
    const json::value& missing = fixtures.at("products").at("out_of_stock_at_1");
    const auto dueSales = fixtures.at("sales").at("due").as_array();
    std::vector<std::string> sold, refused, paid;
    useConnectivity().markDown();
    for (int i = 0; i < 300; ++i) {
        const bool refusable = i % 40 == 17;
        const json::value& p = refusable ? missing : untracked;
        const std::string key = newIdempotencyKey();
        (refusable ? refused : sold).push_back(key);
        awaitTask(createSell(cashSale(p.at("product_id").to_number<qint64>(),
                                      p.at("variation_id").to_number<qint64>(), 10, key)));
        if (i % 3 == 2) {
            paid.push_back(newIdempotencyKey());
            awaitTask(addTransactionPayment(dueSales.at(std::size_t(i) % dueSales.size()).to_number<qint64>(),
                                            PaymentInput{0.01, "cash", std::nullopt, paid.back()}));
        }
    }
    ASSERT_EQ(awaitTask(outbox().count()), qint64(300 + paid.size()));

    // Replay through the weather: passes one after another, the server now and then down.
    ErpSimProcess::RandomFaults faults;
    faults.p500 = 0.08;
    faults.pDrop = 0.08;
    faults.pDelay = 0.1;
    faults.delayMs = 30;
    faults.seed = 4242;
    sim.randomFaults(faults);
    std::mt19937 weather(99);
    std::set<std::string> everFailed; // idempotency keys of items a pass left failed
    auto keyOf = [](const OutboxItem& item) {
        if (item.kind == kOutboxKindSell)
            return stringMember(item.payload.as_object().at("sells").as_array().at(0), "idempotency_key")
                .value_or("");
        return stringMember(item.payload, "idempotency_key").value_or("");
    };
    auto onlyRefusalsLeft = [&] {
        const auto items = awaitTask(outbox().all());
        for (const OutboxItem& item : items)
            if (item.status == "failed")
                everFailed.insert(keyOf(item));
        return std::all_of(items.begin(), items.end(), [](const OutboxItem& item) {
            return item.status == "failed" && item.error &&
                   item.error->find("Stock insuficiente") != std::string::npos;
        });
    };
    QElapsedTimer timer;
    timer.start();
    int passes = 0;
    while (!onlyRefusalsLeft() && timer.elapsed() < 120000) {
        const bool outage = weather() % 8 == 0;
        if (outage)
            sim.down();
        awaitTask(useSync().sync());
        if (outage)
            sim.up();
        ++passes;
    }
    sim.clearFaults();
    awaitTask(useSync().sync()); // one calm pass: the refusals are refused once more
    ASSERT_TRUE(onlyRefusalsLeft()) << "still queued after " << passes << " passes";

    for (const std::string& key : sold)
        EXPECT_EQ(sim.countSalesWithKey(key), 1) << key;
    for (const std::string& key : refused)
        EXPECT_EQ(sim.countSalesWithKey(key), 0) << key;
    for (const std::string& key : paid)
        EXPECT_EQ(sim.countPaymentsWithKey(key), 1) << key;
    EXPECT_EQ(saleKeysInOrder(sim.salesAfter(baseline)), sold);
    EXPECT_EQ(paymentKeysInOrder(sim.admin("GET", "payments?after_id=" + toJsonText(lastPayment))), paid);
    // Only refusals are ever left failed; a 500 or a dropped answer leaves the item pending.
    EXPECT_TRUE(std::all_of(everFailed.begin(), everFailed.end(), [&](const std::string& k) {
        return std::find(refused.begin(), refused.end(), k) != refused.end();
    }));

    const auto left = awaitTask(outbox().all());
    EXPECT_EQ(left.size(), refused.size());
    EXPECT_EQ(useSync().pending(), qint64(refused.size()));
    EXPECT_TRUE(useSync().lastError() &&
                useSync().lastError()->contains(QStringLiteral("Stock insuficiente")));
    std::cout << "[ soak     ] " << passes << " passes in " << timer.elapsed() << " ms\n";
}

} // namespace
