// Opening the sale screen at a branch of 10,000 products: from the screen being built to its
// first painted grid of tiles, and the memory the screen adds at its peak. Two cases: the catalog
// fetched from erp-sim (loopback, a client run with nothing on the device yet) and the catalog
// read from the device copy with the server gone (a restart while offline).

#include "app/bootstrap.h"
#include "features/pos/catalog_column.h"
#include "features/pos/pos_sale.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/pos_store.h"
#include "support/await_task.h"
#include "support/erp_sim_process.h"
#include "support/settle.h"
#include "support/test_client.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr int kProducts = 10000;

ErpSimProcess& sim() {
    static ErpSimProcess process([] {
        ErpSimProcess::Options options;
        options.catalog = kProducts;
        return options;
    }());
    return process;
}

qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression line(QStringLiteral("%1:\\s*(\\d+)").arg(QLatin1String(field)));
    return line.match(text).captured(1).toLongLong();
}

// Linux: writing 5 to clear_refs sets the peak resident size back to the current one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Counts paints of the grid's viewport that show at least one tile.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(CatalogColumn* column) : m_column(column) {
        column->grid()->viewport()->installEventFilter(this);
    }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_column->gridModel()->rowCount() > 0)
            m_painted = true;
        return false;
    }

private:
    CatalogColumn* m_column;
    bool m_painted = false;
};

struct Opening {
    double ms = 0;
    double peakAddedMb = 0;
    int tiles = 0;
};

Opening openSaleScreen() {
    OpenRegister reg;
    reg.id = 1;
    reg.locationId = 1;
    reg.locationName = QStringLiteral("Sucursal Centro");
    reg.openedAt = clock::nowMs();
    settleClient();
    const qint64 before = statusKb("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    auto sale = std::make_unique<PosSale>(reg);
    sale->resize(1280, 832);
    PaintWatch watch(sale->catalogColumn());
    sale->show();
    const bool painted = QTest::qWaitFor([&] { return watch.painted(); }, 60000);
    Opening out;
    out.ms = painted ? double(timer.nsecsElapsed()) / 1e6 : -1;
    out.peakAddedMb = double(statusKb("VmHWM") - before) / 1024.0;
    out.tiles = sale->catalogColumn()->gridModel()->rowCount();
    sale.reset();
    settleClient();
    return out;
}

void report(benchmark::State& state, std::vector<Opening>& runs) {
    std::sort(runs.begin(), runs.end(), [](const Opening& a, const Opening& b) { return a.ms < b.ms; });
    state.counters["median_ms"] = runs[runs.size() / 2].ms;
    state.counters["max_ms"] = runs.back().ms;
    double peak = 0;
    for (const Opening& run : runs)
        peak = std::max(peak, run.peakAddedMb);
    state.counters["peak_added_MB"] = peak;
    state.counters["tiles"] = runs.front().tiles;
    state.counters["products"] = kProducts;
}

// Each run is a fresh client (empty device) against the running sim, signed in as the cashier.
void BM_OpenSaleScreenFromServer(benchmark::State& state) {
    std::vector<Opening> runs;
    for (auto _ : state) {
        TestClient client(sim().origin());
        client.useTestOrigin();
        bootClientForeground();
        awaitTask(useAuth().login(QStringLiteral("cajero"), QStringLiteral("cajero123")));
        const Opening run = openSaleScreen();
        state.SetIterationTime(run.ms / 1000.0);
        runs.push_back(run);
    }
    report(state, runs);
}

// The catalog stored by a first opening, then read back by a restarted client with the sim down.
void BM_OpenSaleScreenFromDevice(benchmark::State& state) {
    sim().up();
    auto first = std::make_unique<TestClient>(sim().origin());
    first->useTestOrigin();
    bootClientForeground();
    awaitTask(useAuth().login(QStringLiteral("cajero"), QStringLiteral("cajero123")));
    openSaleScreen();
    sim().down();
    std::vector<Opening> runs;
    for (auto _ : state) {
        TestClient client(*first, true);
        bootClientForeground();
        awaitTask(useAuth().hydrate());
        const Opening run = openSaleScreen();
        state.SetIterationTime(run.ms / 1000.0);
        runs.push_back(run);
    }
    sim().up();
    report(state, runs);
}

} // namespace

BENCHMARK(BM_OpenSaleScreenFromServer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSaleScreenFromDevice)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
