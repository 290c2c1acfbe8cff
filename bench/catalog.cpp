// Reading the per-location catalog answer (1000 products) into records, against a bare JSON
// parse of the same text in the same run.

#include "lib/erp/catalog.h"

#include "lib/json_util.h"

#include <benchmark/benchmark.h>
#include <random>

using namespace vdr;

namespace {

// A catalog answer shaped like the server's: every product with the members the screens read
// and the many the server sends beside them, one to three variations, group prices and a stock
// row for the asked location.
std::string catalogText(int products) {
    std::mt19937 rng(42);
    auto between = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    json::array list;
    int variationId = 1000;
    for (int p = 1; p <= products; ++p) {
        json::array variations;
        for (int v = between(1, 3); v > 0; --v) {
            const double price = between(100, 50000) / 100.0;
            variations.push_back(json::object{
                {"id", ++variationId},
                {"name", v == 1 ? "DUMMY" : "Talla " + std::to_string(v)},
                {"product_id", p},
                {"sub_sku", "SKU-" + std::to_string(p) + "-" + std::to_string(v)},
                {"product_variation_id", p},
                {"default_purchase_price", fixed2(price * 0.7)},
                {"dpp_inc_tax", fixed2(price * 0.78)},
                {"profit_percent", "25.0000"},
                {"default_sell_price", fixed2(price / 1.12)},
                {"sell_price_inc_tax", fixed2(price)},
                {"variation_value", nullptr},
                {"created_at", "2024-01-15 10:00:00"},
                {"updated_at", "2024-06-01 08:30:00"},
                {"group_prices",
                 json::array{json::object{{"price_group_id", 1}, {"price_inc_tax", fixed2(price * 0.9)}}}},
                {"variation_location_details",
                 json::array{json::object{{"id", variationId},
                                          {"product_id", p},
                                          {"variation_id", variationId},
                                          {"location_id", 1},
                                          {"qty_available", fixed2(between(0, 400))}}}},
            });
        }
        list.push_back(json::object{
            {"id", p},
            {"name", "Producto de prueba número " + std::to_string(p)},
            {"business_id", 1},
            {"type", variations.size() > 1 ? "variable" : "single"},
            {"sub_unit_ids", nullptr},
            {"enable_stock", 1},
            {"alert_quantity", "5.0000"},
            {"sku", "P" + std::to_string(100000 + p)},
            {"barcode_type", "C128"},
            {"expiry_period", nullptr},
            {"enable_sr_no", 0},
            {"weight", nullptr},
            {"image_url", "https://erp.example.test/img/default.png"},
            {"product_description", "Descripción breve del producto para el catálogo de la sucursal."},
            {"created_by", 1},
            {"is_inactive", 0},
            {"not_for_selling", 0},
            {"category_id", between(1, 40)},
            {"brand_id", between(1, 25)},
            {"unit", json::object{{"id", 1}, {"actual_name", "Unidad"}, {"short_name", "Ud"}}},
            {"brand", json::object{{"id", 2}, {"name", "Marca"}}},
            {"category", json::object{{"id", 3}, {"name", "Categoría"}}},
            {"product_variations",
             json::array{
                 json::object{{"id", p}, {"name", "DUMMY"}, {"product_id", p}, {"variations", variations}}}},
        });
    }
    return toJsonText(json::object{{"data", list}});
}

const std::string& text() {
    static const std::string t = catalogText(1000);
    return t;
}

void BM_BareParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = parseJson(text());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
    state.counters["answer_kB"] = double(text().size()) / 1024;
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

// As getProducts reads it: the records take the parsed objects over.
void BM_ParseIntoRecords(benchmark::State& state) {
    for (auto _ : state) {
        json::value answer = *parseJson(text());
        auto products = dataList<Product>(std::move(answer));
        benchmark::DoNotOptimize(products);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_ParseIntoRecords)->Unit(benchmark::kMillisecond);

// Records copied out of an answer that stays alive (the price of keeping both).
void BM_ParseIntoRecordsCopying(benchmark::State& state) {
    for (auto _ : state) {
        const json::value answer = *parseJson(text());
        auto products = dataList<Product>(answer);
        benchmark::DoNotOptimize(products);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_ParseIntoRecordsCopying)->Unit(benchmark::kMillisecond);

// What the sale screen reads of each product after the parse: its price and its stock here.
void BM_ParseRecordsPriceAndStock(benchmark::State& state) {
    for (auto _ : state) {
        double total = 0;
        for (const Product& p : dataList<Product>(*parseJson(text()))) {
            total += productPriceForGroup(p, 1);
            if (auto v = firstVariation(p))
                total += knownStock(p, v->id(), 1).value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_ParseRecordsPriceAndStock)->Unit(benchmark::kMillisecond);

} // namespace
