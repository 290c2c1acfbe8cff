// How fast erp-sim serves the two heaviest reads the client makes: a branch's whole catalog
// (the point of sale's product list) and a page of 500 sales. Reported as the median time per
// request over repetitions, on one keep-alive connection, with and without compression.
#include "support/erp_sim_process.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <memory>

namespace {

struct Fixture {
    vdr::test::ErpSimProcess sim;
    vdr::test::ErpSimProcess::Session session = sim.login();
};

Fixture& fixture() {
    static auto f = std::make_unique<Fixture>();
    return *f;
}

void serve(benchmark::State& state, const std::string& path, const char* encoding) {
    Fixture& f = fixture();
    httplib::Client client("127.0.0.1", f.sim.port());
    client.set_keep_alive(true);
    client.set_decompress(false); // the client's own decoding is not what is measured
    httplib::Headers headers{{"Authorization", "Bearer " + f.session.token}, {"X-Tenant", f.session.tenant}};
    if (encoding)
        headers.emplace("Accept-Encoding", encoding);
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = client.Get(path, headers);
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        bytes = r->body.size();
    }
    state.counters["bytes"] = double(bytes);
}

void BM_Catalog(benchmark::State& state) {
    serve(state, "/connector/api/product?per_page=1000&location_id=1", nullptr);
}
void BM_CatalogBrotli(benchmark::State& state) {
    serve(state, "/connector/api/product?per_page=1000&location_id=1", "br");
}
void BM_CatalogGzip(benchmark::State& state) {
    serve(state, "/connector/api/product?per_page=1000&location_id=1", "gzip");
}
void BM_Sales500(benchmark::State& state) {
    serve(state, "/connector/api/sell?per_page=500&order_by_date=desc", nullptr);
}
void BM_Sales500Brotli(benchmark::State& state) {
    serve(state, "/connector/api/sell?per_page=500&order_by_date=desc", "br");
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(1.0);
}

BENCHMARK(BM_Catalog)->Apply(configure);
BENCHMARK(BM_CatalogBrotli)->Apply(configure);
BENCHMARK(BM_CatalogGzip)->Apply(configure);
BENCHMARK(BM_Sales500)->Apply(configure);
BENCHMARK(BM_Sales500Brotli)->Apply(configure);

} // namespace
