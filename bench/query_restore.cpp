// Restoring a persisted query cache of about 4 MB at start, against a bare parse of the same text:
// the restore should cost little beyond the parse.

#include "host/services.h"
#include "lib/json_util.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "support/test_client.h"

#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

// A catalog-like cache: a few large lists and many small entries, just under the size limit.
constexpr char kServer[] = "https://erp.example.test";

// Large lists are added until their text comes within 200,000 of kQueryCacheMaxChars. That margin
// has to hold the last list's overshoot (one list is roughly 67,000 bytes), the 200 small entries
// that follow (about 21,000) and the array's own commas and brackets.
std::string persistedText() {
    json::array entries;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::size_t size = 0;
    for (int location = 1; size < std::size_t(kQueryCacheMaxChars) - 200000; ++location) {
        json::array products;
        // The factor 10000 keeps ids distinct across lists, since i stays below 500: location 2
        // gives 20000 to 20499.
        for (int i = 0; i < 500; ++i)
            products.push_back({{"id", location * 10000 + i},
                                {"name", "Producto de prueba número " + std::to_string(i)},
                                {"sku", "SKU-" + std::to_string(i)},
                                {"price", "12.50"},
                                {"stock", i % 17},
                                {"category", {{"id", i % 12}, {"name", "Bebidas"}}}});
        json::object entry{{"key", json::array{"catalog", location, "demo"}},
                           {"data", std::move(products)},
                           {"at", now},
                           {"server", kServer}};
        // Measured before the move below, which leaves entry without its contents.
        size += toJsonText(entry).size();
        entries.push_back(std::move(entry));
    }
    for (int i = 0; i < 200; ++i)
        entries.push_back({{"key", json::array{"product", i}},
                           {"data", {{"id", i}, {"name", "x"}}},
                           {"at", now},
                           {"server", kServer}});
    return toJsonText(entries);
}

// Built on the first call and then kept, so both benchmarks work on identical text, timestamps
// included.
const std::string& text() {
    static const std::string t = persistedText();
    return t;
}

void bareParse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(text()));
    state.counters["chars"] = double(text().size());
}

void hydrate(benchmark::State& state) {
    // The text goes into local storage once, before the loop; hydrateQueryCache takes only the
    // cache as argument, so each pass starts from the same stored entry.
    test::TestClient client;
    client.services().localStorage().setItem(QString::fromLatin1(kQueryCacheStorageKey),
                                             QString::fromStdString(text()));
    for (auto _ : state) {
        // Every pass fills a new, empty cache; creating and destroying it stay outside the
        // measured time.
        state.PauseTiming();
        auto cache = std::make_unique<QueryClient>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(hydrateQueryCache(*cache));
        // Counted as part of the restore, with the same server string that every entry carries.
        cache->useServer(QString::fromLatin1(kServer));
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(bareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(hydrate)->Unit(benchmark::kMillisecond);
