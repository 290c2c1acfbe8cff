// Reading a branch catalog (text to product records), as erp-sim serves it: the plain reading
// (parse the whole text, then take the products over), the catalog reader, and V8's JSON.parse
// of the same bytes (node), side by side. Also the opening of the sale screen from the device
// copy as the client does it: the snapshot's list parsed, then turned into records.
//
// Sizes: the first page of the 1,200-product branch (the server's answer, about 1.5 MB), and the
// stored lists of 1,200 and 10,000 products (about 1.8 and 16 MB).

#include "lib/erp/catalog_reader.h"
#include "lib/erp/wire.h"
#include "support/sim_catalog.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

enum class Text { Page, Stored };

const std::string& catalogText(benchmark::State& state) {
    const bench::SimCatalog& c = bench::simCatalog(int(state.range(1)));
    return Text(state.range(0)) == Text::Page ? c.pages.front() : c.stored;
}

void label(benchmark::State& state, const std::string& text) {
    state.SetLabel((Text(state.range(0)) == Text::Page ? "answer page of " : "stored list of ") +
                   std::to_string(state.range(1)) + " products");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}

// Each timed reading keeps its result until the timer is stopped: freeing the records is not
// part of reading them (V8 frees later too).
template <typename Read> void timed(benchmark::State& state, Read read) {
    const std::string& text = catalogText(state);
    for (auto _ : state) {
        auto products = read(text);
        benchmark::DoNotOptimize(products);
        state.PauseTiming();
        products = {};
        state.ResumeTiming();
    }
    label(state, text);
}

void BM_ReadPlain(benchmark::State& state) {
    timed(state, [](const std::string& text) {
        json::value parsed = *parseJson(text);
        return parsed.is_array() ? recordsOf<Product>(std::move(parsed))
                                 : dataList<Product>(std::move(parsed));
    });
}

void BM_ReadCatalogReader(benchmark::State& state) {
    timed(state, [](const std::string& text) { return *readCatalog(text); });
}

// The device copy arrives parsed; the records used to be copied out of it one by one.
void BM_OpenFromSnapshotPlain(benchmark::State& state) {
    timed(state, [](const std::string& text) {
        const json::value parsed = *parseJson(text);
        std::vector<Product> products;
        products.reserve(parsed.get_array().size());
        for (const json::value& p : parsed.get_array())
            products.emplace_back(p);
        return products;
    });
}

void BM_OpenFromSnapshotNow(benchmark::State& state) {
    timed(state, [](const std::string& text) { return catalogRecords(*parseJson(text)); });
}

// V8's JSON.parse of the same bytes as a string, timed inside node after a warm-up; one reading
// per iteration.
void BM_V8JsonParse(benchmark::State& state) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        state.SkipWithError("node is not installed: V8 is not measured");
        return;
    }
    const std::string& text = catalogText(state);
    QTemporaryFile file;
    if (!file.open() || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.flush()) {
        state.SkipWithError("cannot write the catalog for node");
        return;
    }
    const std::int64_t runs = state.max_iterations;
    // Each reading reports its wall time and the CPU time of node's whole process (all of V8's
    // threads), in seconds, as "wall,cpu".
    const QString script =
        QStringLiteral("const s=require('fs').readFileSync(process.argv[1],'utf8');"
                       "for(let i=0;i<5;i++)JSON.parse(s);"
                       "const t=[];for(let i=0;i<%1;i++){const c=process.cpuUsage();"
                       "const a=process.hrtime.bigint();JSON.parse(s);"
                       "const w=Number(process.hrtime.bigint()-a)/1e9;const d=process.cpuUsage(c);"
                       "t.push(w+','+(d.user+d.system)/1e6);}console.log(t.join(' '));")
            .arg(runs);
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, file.fileName()});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        state.SkipWithError("node failed");
        return;
    }
    const QStringList readings = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(' ');
    qsizetype next = 0;
    double cpu = 0;
    for (auto _ : state) {
        const QStringList pair = next < readings.size() ? readings[next++].split(',') : QStringList();
        state.SetIterationTime(pair.size() == 2 ? pair[0].toDouble() : 0);
        cpu += pair.size() == 2 ? pair[1].toDouble() : 0;
    }
    // The CPU column is this process's, waiting for node; V8's own is this counter.
    state.counters["v8_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    label(state, text);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({int(Text::Page), 1200})->Args({int(Text::Stored), 1200})->Args({int(Text::Stored), 10000});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

// CPU time of the whole process, so that the reader's second thread counts: on a busy machine the
// CPU columns compare more fairly than the wall times.
BENCHMARK(BM_ReadPlain)
    ->Apply(sizes)
    ->Iterations(30)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ReadCatalogReader)
    ->Apply(sizes)
    ->Iterations(30)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_V8JsonParse)
    ->Apply(sizes)
    ->Iterations(30)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_OpenFromSnapshotPlain)
    ->Args({int(Text::Stored), 1200})
    ->Args({int(Text::Stored), 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenFromSnapshotNow)
    ->Args({int(Text::Stored), 1200})
    ->Args({int(Text::Stored), 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
