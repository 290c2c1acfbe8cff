/*
 * Times turning a generated product catalog from JSON text into a document and back again, through
 * the program's own helpers in json_util. Both benchmarks draw on one text that is built on first
 * use and then shared. The parse benchmark reads that text on every pass, while the serialise
 * benchmark parses it once beforehand and times only the writing.
 */
#include "lib/json_util.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {

// About 1 MB shaped like the branch catalog the point of sale reads.
const std::string& catalogText() {
    static const std::string text = [] {
        json::array products;
        for (int i = 1; products.size() < 1100; ++i) {
            // The variation count cycles with the product number: i = 1 gives two, i = 2 gives
            // three, i = 3 gives one. As v stays below 3, the ids i * 10 + v never collide.
            json::array variations;
            for (int v = 0; v < 1 + i % 3; ++v)
                variations.push_back(json::object{
                    {"id", i * 10 + v},
                    {"name", "Variación " + std::to_string(v)},
                    {"sub_sku", "SKU-" + std::to_string(i) + "-" + std::to_string(v)},
                    {"sell_price_inc_tax", std::to_string(10 + i % 97) + ".50"},
                    {"default_sell_price", 9.82 + i % 50},
                    {"group_prices",
                     json::array{json::object{{"price_group_id", 1}, {"price_inc_tax", "9.90"}}}},
                    {"variation_location_details",
                     json::array{json::object{{"location_id", 1}, {"qty_available", "12.0000"}}}},
                });
            products.push_back(json::object{
                {"id", i},
                {"name", "Producto de prueba número " + std::to_string(i)},
                {"sku", "P" + std::to_string(i)},
                {"type", i % 3 ? "single" : "variable"},
                {"enable_stock", i % 7 ? 1 : 0},
                {"category", json::object{{"name", "Bebidas frías"}}},
                {"brand", json::object{{"name", "Marca"}}},
                {"image_url", "https://erp.example/img/" + std::to_string(i) + ".jpg"},
                {"product_variations", json::array{json::object{{"variations", std::move(variations)}}}},
            });
        }
        return json::serialize(json::object{{"data", std::move(products)}});
    }();
    return text;
}

void BM_ParseCatalog(benchmark::State& state) {
    const std::string& text = catalogText();
    // The parsed result is a temporary, so freeing it falls inside the measured time too.
    for (auto _ : state)
        benchmark::DoNotOptimize(vdr::parseJson(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["doc_bytes"] = double(text.size());
}
BENCHMARK(BM_ParseCatalog)->Unit(benchmark::kMillisecond);

void BM_SerialiseCatalog(benchmark::State& state) {
    const json::value doc = *vdr::parseJson(catalogText());
    // Throughput is counted on the text written here, which need not be as long as the text
    // parsed.
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = vdr::toJsonText(doc);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SerialiseCatalog)->Unit(benchmark::kMillisecond);

} // namespace
