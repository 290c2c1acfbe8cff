// Latency of queueing a sale with the durable settings (WAL, synchronous=FULL): what a cashier
// waits for between "Cobrar" and the ticket clearing while the server is down.

#include "lib/json_util.h"
#include "lib/outbox.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace vdr;

namespace {

// The payment matches the lines: six of 1.5 at 12.5 make 6 * 18.75 = 112.5. Adding n to a
// twelve-digit base keeps the key's last group at full width and gives each sale its own key, so n
// = 7 ends in 100000000007.
json::value typicalSale(int n) {
    json::array products;
    for (int i = 0; i < 6; ++i)
        products.push_back(
            {{"product_id", 100 + i}, {"variation_id", 200 + i}, {"quantity", 1.5}, {"unit_price", 12.5}});
    json::object sale{{"location_id", 1},
                      {"contact_id", 1},
                      {"transaction_date", "2026-03-01 10:15:00"},
                      {"status", "final"},
                      {"idempotency_key", "00000000-0000-4000-8000-" + std::to_string(100000000000 + n)},
                      {"products", std::move(products)},
                      {"payments", json::array{{{"amount", 112.5}, {"method", "cash"}}}}};
    return json::value{{"sells", json::array{std::move(sale)}}};
}

void enqueueLatency(benchmark::State& state) {
    test::TestClient client;
    Outbox& box = outbox();
    QCoro::waitFor(box.count()); // opens the database outside the measurement
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // Built before the clock starts, so making the payload is not counted as queueing time.
        const json::value payload = typicalSale(n++);
        const auto start = std::chrono::steady_clock::now();
        // waitFor runs the event loop until the enqueue task finishes, so the reading covers the
        // whole task and not just its start.
        QCoro::waitFor(box.enqueue(kOutboxKindSell, payload, {}, std::string("demo")));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    std::sort(micros.begin(), micros.end());
    // With no readings there is no element to index. For 500 sorted readings the median is at
    // index 250 and the 95th percentile at 475.
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    }
}

} // namespace

// Manual time makes the library report the values given to SetIterationTime. The fixed count sets
// how many readings the percentiles rest on.
BENCHMARK(enqueueLatency)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
