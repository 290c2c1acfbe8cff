// The stock held by sales waiting in the outbox: 500 queued sales of a busy offline day.

#include "lib/erp/catalog.h"
#include "lib/outbox.h"
#include "support/await_task.h"
#include "support/test_client.h"

#include <benchmark/benchmark.h>
#include <random>

using namespace vdr;

namespace {

constexpr int kQueuedSales = 500;
constexpr qint64 kLocation = 1;

// A queued sale as createSell stores it: the `sells` wrapper around one sale.
json::value saleBody(std::mt19937& rng, qint64 location) {
    auto between = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    json::array lines;
    for (int i = between(1, 6); i > 0; --i) {
        const int variation = between(1001, 3000);
        lines.push_back(json::object{{"product_id", variation - 1000},
                                     {"variation_id", variation},
                                     {"quantity", between(1, 4) + (between(0, 3) == 0 ? 0.5 : 0.0)},
                                     {"unit_price", between(100, 50000) / 100.0}});
    }
    json::object sale{{"location_id", location},
                      {"contact_id", 1},
                      {"transaction_date", "2024-06-01 10:00:00"},
                      {"status", "final"},
                      {"idempotency_key", "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f"},
                      {"products", lines},
                      {"payments", json::array{json::object{{"amount", 100}, {"method", "cash"}}}}};
    return json::object{{"sells", json::array{sale}}};
}

std::vector<OutboxItem> queue() {
    std::mt19937 rng(7);
    std::vector<OutboxItem> items;
    for (int i = 1; i <= kQueuedSales; ++i) {
        OutboxItem item;
        item.id = i;
        // Most sales at this branch, some payments and some sales of another branch in between.
        item.kind = i % 10 == 0 ? kOutboxKindPayment : kOutboxKindSell;
        item.payload = item.kind == kOutboxKindSell
                           ? saleBody(rng, i % 7 == 0 ? 2 : kLocation)
                           : json::value(json::object{{"amount", 50}, {"method", "cash"}});
        items.push_back(std::move(item));
    }
    return items;
}

void BM_ReservedStockOfQueuedSales(benchmark::State& state) {
    const std::vector<OutboxItem> items = queue();
    size_t variations = 0;
    for (auto _ : state) {
        const ReservedQuantities reserved = reservedStockOf(items, kLocation);
        variations = reserved.entries().size();
        benchmark::DoNotOptimize(reserved);
    }
    state.counters["variations"] = double(variations);
}
BENCHMARK(BM_ReservedStockOfQueuedSales)->Unit(benchmark::kMicrosecond);

// As the sale screen asks for it: the whole queue read from the offline database, then summed.
void BM_ReservedOfflineStockFromTheOutbox(benchmark::State& state) {
    test::TestClient client;
    for (const OutboxItem& item : queue())
        test::awaitTask(outbox().enqueue(item.kind, item.payload, {}, std::string("demo")));
    for (auto _ : state) {
        const ReservedQuantities reserved = test::awaitTask(reservedOfflineStock(kLocation));
        benchmark::DoNotOptimize(reserved);
    }
    state.counters["queued"] = double(test::awaitTask(outbox().count()));
}
BENCHMARK(BM_ReservedOfflineStockFromTheOutbox)->Unit(benchmark::kMillisecond);

// The reserved quantities go to the persisted query cache and back.
void BM_ReservedQuantitiesJsonRoundTrip(benchmark::State& state) {
    const ReservedQuantities reserved = reservedStockOf(queue(), kLocation);
    for (auto _ : state) {
        auto back = ReservedQuantities::fromJson(json::value(reserved.toJson()));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_ReservedQuantitiesJsonRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
