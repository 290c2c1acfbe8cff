// One sync pass replaying 1000 queued sales against erp-sim on loopback: items per second, with
// the outbox's durable writes (each item is marked, sent and removed).

#include "lib/connectivity.h"
#include "reliability/reliability_support.h"
#include "support/erp_sim_process.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace vdr;
using namespace vdr::test;

namespace {

void replayThousandSales(benchmark::State& state) {
    ErpSimProcess sim;
    const auto session = sim.login("admin", "admin123");
    const json::value untracked = sim.fixtures().at("products").at("untracked");
    const qint64 productId = untracked.at("product_id").to_number<qint64>();
    const qint64 variationId = untracked.at("variation_id").to_number<qint64>();
    constexpr int kSales = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        {
            // The client lives in an inner block so that it is gone before root removes its
            // folder. The block closes while timing is paused, which keeps both the queueing above
            // and the teardown out of the measurement.
            FolderClient shop(root.path(), sim.origin(), session.token, session.tenant);
            for (int i = 0; i < kSales; ++i) {
                json::value body{
                    {"sells",
                     json::array{cashSale(productId, variationId, 10, newIdempotencyKey()).toJson()}}};
                awaitTask(outbox().enqueue(kOutboxKindSell, std::move(body), {}, session.tenant));
            }
            state.ResumeTiming();
            awaitTask(useSync().sync());
            state.PauseTiming();
            // Checked outside the timed part: a pass that stopped early would otherwise look fast.
            if (awaitTask(outbox().count()) != 0)
                state.SkipWithError("the pass left items behind");
        }
        state.ResumeTiming();
    }
    // One iteration counts as 1000 items, so a pass of 4 seconds is reported as 250 items per
    // second.
    state.SetItemsProcessed(state.iterations() * kSales);
}

} // namespace

// Wall-clock time is used because the pass spends part of its time waiting for the server, which
// CPU time would miss.
BENCHMARK(replayThousandSales)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
