// Search as you type on the sale screen over erp-sim's 10,000-product branch: the time of one
// keystroke, from the new text to the list the grid shows, while typing "agua" letter by letter
// and deleting it again. Median and 95th percentile per keystroke, for the catalog search and
// for the plain scan (filterProducts) it replaces.

#include "features/pos/catalog_search.h"
#include "lib/erp/catalog_reader.h"
#include "support/sim_catalog.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace vdr;

namespace {

const std::vector<Product>& catalog() {
    static const std::vector<Product> products = std::move(*readCatalog(bench::simCatalog(10000).stored));
    return products;
}

const std::vector<QString>& typing() {
    static const std::vector<QString> texts = {"a", "ag", "agu", "agua"};
    return texts;
}
const std::vector<QString>& deleting() {
    static const std::vector<QString> texts = {"agu", "ag", "a", ""};
    return texts;
}

// Runs the keystrokes over and over and reports each one's time.
template <typename Filter>
void keystrokes(benchmark::State& state, const std::vector<QString>& texts, Filter filter) {
    std::vector<double> micros;
    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto search = std::make_unique<CatalogSearch>(catalog());
        // Deleting starts from the word typed in full, as a cashier does.
        if (&texts == &deleting())
            for (const QString& t : typing())
                filter(*search, t);
        state.ResumeTiming();
        for (const QString& text : texts) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<const Product*> list = filter(*search, text);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            shown = list.size();
            benchmark::DoNotOptimize(list);
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    state.counters["tiles"] = double(shown);
    state.counters["products"] = double(catalog().size());
}

std::vector<const Product*> withSearch(CatalogSearch& search, const QString& text) {
    return search.filter(text, std::nullopt, std::nullopt);
}
std::vector<const Product*> withScan(CatalogSearch&, const QString& text) {
    return filterProducts(catalog(), text, std::nullopt, std::nullopt);
}

void BM_TypingAgua(benchmark::State& state) {
    keystrokes(state, typing(), withSearch);
}
void BM_DeletingAgua(benchmark::State& state) {
    keystrokes(state, deleting(), withSearch);
}
void BM_TypingAguaPlainScan(benchmark::State& state) {
    keystrokes(state, typing(), withScan);
}
void BM_DeletingAguaPlainScan(benchmark::State& state) {
    keystrokes(state, deleting(), withScan);
}

// Building the search once for a new catalog (lower-case texts and filter ids).
void BM_SetCatalog(benchmark::State& state) {
    CatalogSearch search;
    for (auto _ : state)
        search.setCatalog(catalog());
    state.counters["products"] = double(catalog().size());
}

} // namespace

BENCHMARK(BM_TypingAgua)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DeletingAgua)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TypingAguaPlainScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DeletingAguaPlainScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SetCatalog)->Unit(benchmark::kMillisecond)->Iterations(10);
