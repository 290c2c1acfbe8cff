// "Confirmar pago" to the next ticket: the whole program against erp-sim on loopback, a cashier's
// click on "Confirmar pago" until the ticket is empty and the flash line shows, for a sale the
// server records (online) and for one kept in the outbox while the server is known to be gone
// (offline: no request is made, so nothing here may wait on the network). Median and 95th
// percentile over the sales; the ticket is built and the dialog opened outside the timing.

#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "lib/clock.h"
#include "lib/connectivity.h"
#include "support/pos_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

constexpr int kSales = 60;

// The program as the end-to-end tests drive it, kept for the whole run.
class Till : public test::ProgramTest {
public:
    Till() {
        SetUpTestSuite();
        SetUp();
        if (!signIn() || !openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("100")))
            throw std::runtime_error("no se pudo abrir la caja");
        m_sale = waitForWidget<PosSale>();
        if (!m_sale || !QTest::qWaitFor([this] { return m_sale->model().catalog().size() > 1000; }, kWaitMs))
            throw std::runtime_error("el catálogo no cargó");
        // The fixture hurries the client's own timers for tests; the till runs on the product's.
        timings() = Timings{};
    }
    ~Till() override {
        TearDown();
        TearDownTestSuite();
    }
    void TestBody() override {}

    static test::ErpSimProcess& server() { return sim(); }

    // One untracked top-up on the ticket and the dialog open: nothing runs out however many sell.
    bool ready() {
        return scan(QStringLiteral("VD00005")) &&
               QTest::qWaitFor([this] { return m_sale->model().ticket().lines().size() == 1; }, kWaitMs) &&
               clickButton(QStringLiteral("Cobrar")) &&
               QTest::qWaitFor([this] { return m_sale->paymentDialog()->isOpen(); }, kWaitMs) &&
               waitForWidget<QAbstractButton>(QStringLiteral("paymentConfirm")) != nullptr;
    }
    // Milliseconds from the click to the empty ticket with `flash` on show; negative when it never came.
    double confirm(const QString& flash) {
        auto* button = waitForWidget<QAbstractButton>(QStringLiteral("paymentConfirm"));
        QLabel* line = m_sale->ticketColumn()->flashLine();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        while (!(m_sale->model().ticket().empty() && line->isVisible() && line->text() == flash)) {
            if (clock.elapsed() > kWaitMs)
                return -1;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    PosSale* m_sale = nullptr;
};

// Made on first use and closed after the last benchmark, while the application still runs.
Till* s_till = nullptr;
Till& till() {
    if (!s_till)
        s_till = new Till;
    return *s_till;
}

void charge(benchmark::State& state, bool online) {
    Till& t = till();
    const QString flash = online ? QStringLiteral("Venta cobrada con éxito.")
                                 : QStringLiteral("Venta guardada · se enviará al reconectar.");
    if (online) {
        Till::server().up();
    } else {
        // Known offline first, as after the monitor's probe: then a sale makes no request.
        Till::server().down();
        if (!t.ready() || t.confirm(flash) < 0) {
            state.SkipWithError("la primera venta sin servidor no terminó");
            return;
        }
    }
    Till::server().clearRequestLog();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        if (!t.ready()) {
            state.SkipWithError("no se pudo preparar el ticket");
            break;
        }
        state.ResumeTiming();
        const double took = t.confirm(flash);
        if (took < 0) {
            state.SkipWithError("el cobro no terminó");
            break;
        }
        ms.push_back(took);
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["sales"] = double(ms.size());
    // Sale requests that reached (or tried to reach) the server during the series: 0 offline.
    state.counters["sale_requests"] = double(Till::server().requestLog(500, "^/connector/api/sell").size());
}

void BM_ConfirmOnline(benchmark::State& state) {
    charge(state, true);
}
void BM_ConfirmOffline(benchmark::State& state) {
    charge(state, false);
    delete s_till;
    s_till = nullptr;
}

} // namespace

BENCHMARK(BM_ConfirmOnline)->Unit(benchmark::kMillisecond)->Iterations(kSales)->UseRealTime();
BENCHMARK(BM_ConfirmOffline)->Unit(benchmark::kMillisecond)->Iterations(kSales)->UseRealTime();
