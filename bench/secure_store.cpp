#include "lib/secure_store.h"

#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

// secureStore.set writes the whole settings file atomically (temporary file, flush, rename) on
// every change; this is what one change costs a screen.
void BM_SecureStoreSet(benchmark::State& state) {
    test::TestClient client;
    QCoro::waitFor(secureStore().set(STORE_KEYS.apiBase, "https://erp.example.test"));
    int i = 0;
    for (auto _ : state)
        QCoro::waitFor(
            secureStore().set(STORE_KEYS.printerName, boost::json::value("Caja " + std::to_string(++i))));
}
// Repetitions report mean, median and spread.
BENCHMARK(BM_SecureStoreSet)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
