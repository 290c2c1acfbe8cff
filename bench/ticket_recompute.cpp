// The sale screen's ticket with 200 lines: the time from one change ("+" on a line) to everything
// the ticket column shows being worked out again (the total, and each line's name, amount and
// stock badge). The model runs with fake services: blocking stock guard, live readings fresh, so
// no request is made, as for a cashier tapping "+" on a line sold a moment ago.

#include "features/pos/sale_model.h"
#include "lib/erp/catalog_reader.h"
#include "support/await_task.h"
#include "support/sim_catalog.h"

#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

constexpr qint64 kLocation = 1;
constexpr std::size_t kLines = 200;

QCoro::Task<std::vector<ProductStockRow>> stockOf(StockFilters filters) {
    // Plenty of every variation of the asked product, so no "+" is refused.
    std::vector<ProductStockRow> rows;
    rows.emplace_back(json::object{{"product_id", filters.product_id.value_or(0)},
                                   {"variation_id", filters.product_id.value_or(0)},
                                   {"location_id", kLocation},
                                   {"stock", 1e6}});
    co_return rows;
}

QCoro::Task<ReservedQuantities> noneReserved(qint64) {
    co_return ReservedQuantities();
}

PosSaleServices fakeServices() {
    PosSaleServices s;
    s.productStock = stockOf;
    s.serverOffline = [] {
        return false;
    };
    s.reservedStock = noneReserved;
    s.createSell = [](SellInput) -> QCoro::Task<Sell> {
        co_return Sell();
    };
    s.nowMs = [] {
        return qint64(1'000'000);
    };
    s.transactionDate = [] {
        return QStringLiteral("2025-01-01 10:00:00");
    };
    return s;
}

struct Screen {
    Money total;
    double shown = 0;
};

// What the ticket column reads after a change.
Screen recompute(const PosSaleModel& model) {
    Screen s;
    s.total = model.total();
    for (const CartLine& line : model.ticket().lines()) {
        s.shown += double(line.name().size()) + double(line.amount().cents());
        s.shown += model.badgeFor(line.product, line.variationId).value_or(0);
    }
    return s;
}

void BM_TicketChangeWith200Lines(benchmark::State& state) {
    std::vector<Product> catalog = std::move(*readCatalog(bench::simCatalog(1200).stored));
    PosSaleModel model(kLocation, fakeServices());
    model.setOverselling(false);
    model.setCatalog(catalog);
    std::vector<qint64> variations;
    for (const Product& p : model.catalog()) {
        if (variations.size() == kLines)
            break;
        const auto v = firstVariation(p);
        if (!v || !p.enableStock())
            continue;
        if (test::awaitTask(model.addProduct(p, v->id())) == AddOutcome::Added)
            variations.push_back(v->id());
    }
    if (model.ticket().lines().size() != kLines) {
        state.SkipWithError("could not build a ticket of 200 lines");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const qint64 variation = variations[next++ % variations.size()];
        test::awaitTask(model.changeQty(variation, 1));
        benchmark::DoNotOptimize(recompute(model));
    }
    state.counters["lines"] = double(model.ticket().lines().size());
}

// The recompute alone, without the change and its stock check.
void BM_TicketRecomputeOnly200Lines(benchmark::State& state) {
    std::vector<Product> catalog = std::move(*readCatalog(bench::simCatalog(1200).stored));
    PosSaleModel model(kLocation, fakeServices());
    model.setOverselling(true);
    model.setCatalog(catalog);
    for (const Product& p : model.catalog()) {
        if (model.ticket().lines().size() == kLines)
            break;
        if (const auto v = firstVariation(p))
            test::awaitTask(model.addProduct(p, v->id()));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(recompute(model));
    state.counters["lines"] = double(model.ticket().lines().size());
}

} // namespace

BENCHMARK(BM_TicketChangeWith200Lines)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TicketRecomputeOnly200Lines)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
