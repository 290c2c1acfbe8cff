// Ventas with 2,000 sales: the time from the list's answer received (its JSON text) to the first
// rows painted, and the frame times while scrolling through them. The rows are drawn by the
// screen's own model and delegate into an offscreen image, as the window would paint them.

#include "components/ui/action_list.h"
#include "components/ui/theme.h"
#include "features/sales/sales_history.h"
#include "features/sales/sales_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

using namespace vdr;
namespace json = boost::json;

namespace {

constexpr int kSales = 2000;

// Values cycle with i so that rows differ: i = 8 gives id 99992, "2026-12-11 10:18:00", total
// "18.50", "partial" and contact 8. Minutes run from 10 to 59, so they need no zero padding.
std::string answerText() {
    static const char* statuses[] = {"paid", "due", "partial"};
    json::array rows;
    for (int i = 0; i < kSales; ++i) {
        rows.push_back(json::object{
            {"id", 100000 - i},
            {"invoice_no", "F-" + std::to_string(100000 - i)},
            {"transaction_date",
             "2026-12-1" + std::to_string(i % 7) + " 10:" + std::to_string(10 + i % 50) + ":00"},
            {"final_total", std::to_string(10 + i % 900) + ".50"},
            {"payment_status", statuses[i % 3]},
            {"status", "final"},
            {"contact", json::object{{"id", i % 300}, {"name", "Cliente número " + std::to_string(i % 300)}}},
            {"sell_lines",
             json::array{json::object{{"product_id", 1}, {"quantity", 2}, {"unit_price", "5.25"}}}},
        });
    }
    return json::serialize(json::object{{"data", std::move(rows)}});
}

// The model is declared before the list, so it is destroyed after it and the view never outlives
// its model.
struct ListView {
    SalesListModel model;
    ui::ActionList list;
    QImage frame{1000, 700, QImage::Format_ARGB32_Premultiplied};

    ListView() {
        list.setItemDelegate(new SalesRowDelegate(&list));
        list.setModel(&model);
        list.resize(1000, 700);
        // Qt holds back resize events while a widget is hidden; showing it lets the viewport take
        // its real size before anything is painted.
        list.show();
    }
    // Renders at once instead of waiting for a paint event, so the caller can time it. Only the
    // viewport is drawn, without the scroll bars, and the painter ends on return, leaving the
    // image complete.
    void paint() {
        QPainter p(&frame);
        list.viewport()->render(&p);
    }
};

// The view is built once outside the loop, so from the second pass on setSales replaces the rows
// of the previous pass.
void BM_AnswerToFirstPaintedRows(benchmark::State& state) {
    ui::installTheme(*qApp);
    const std::string text = answerText();
    ListView view;
    for (auto _ : state) {
        const json::value answer = json::parse(text);
        std::vector<Sell> sales = sellsIn(answer.as_object().if_contains("data"));
        // Called with an empty text and no second criterion, so that the filter step is part of
        // the measured path too.
        sales = visibleSales(sales, QString(), std::nullopt);
        view.model.setSales(std::move(sales), QStringLiteral("Q"));
        view.paint();
        benchmark::DoNotOptimize(view.frame.constBits());
    }
    state.counters["rows"] = kSales;
}
BENCHMARK(BM_AnswerToFirstPaintedRows)->Unit(benchmark::kMillisecond);

// Layout, pending events and a first paint come before the loop, so that their cost does not land
// in the first measured frame and the scroll bar's maximum is known.
void BM_ScrollFrames(benchmark::State& state) {
    ui::installTheme(*qApp);
    const json::value answer = json::parse(answerText());
    ListView view;
    view.model.setSales(sellsIn(answer.as_object().if_contains("data")), QStringLiteral("Q"));
    view.list.doItemsLayout();
    QCoreApplication::processEvents();
    view.paint();
    QScrollBar* bar = view.list.verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        // Position 0 is always visited, so frames is never empty below. With a single step of 20
        // and a maximum of 100 the stops are 0 and 60; the maximum itself is reached only if it is
        // a multiple of the stride.
        for (int v = 0; v <= bar->maximum(); v += bar->singleStep() * 3) {
            QElapsedTimer t;
            t.start();
            bar->setValue(v);
            view.paint();
            frames.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
    // Indexes into the sorted times: with 200 frames the median is element 100 and the 95th
    // percentile element 190.
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
    state.counters["max_ms"] = frames.back();
}
// One pass is enough, as the spread comes from the many frames within it.
BENCHMARK(BM_ScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
