// The ageing screen's computation over a full page of 2,000 documents: a year of sales spread
// over 150 customers, a third of them with payment lines, some paid and some parked. Measured
// from the loaded documents to the rows and totals the screen shows (the read itself is the
// server's time, not this).

#include "features/ageing/ageing_model.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace vdr;

namespace {

const QDateTime kNow(QDate(2025, 6, 15), QTime(10, 0));

std::vector<Record> documents(int count) {
    QRandomGenerator random(42);
    std::vector<Record> docs;
    docs.reserve(size_t(count));
    static const char* const statuses[] = {"due", "partial", "paid"};
    for (int i = 0; i < count; ++i) {
        const qint64 contact = 1 + random.bounded(150);
        const QDate date = kNow.date().addDays(-random.bounded(365));
        json::object o{
            {"id", i + 1},
            {"transaction_date",
             QString(date.toString(Qt::ISODate) + QStringLiteral(" 11:30:00")).toStdString()},
            {"final_total", QString::number(10 + random.bounded(5000) / 100.0, 'f', 4).toStdString()},
            {"payment_status", statuses[random.bounded(3)]},
            {"status", i % 50 == 0 ? "draft" : "final"},
            {"contact_id", contact},
            {"contact",
             json::object{{"id", contact}, {"name", std::string("Cliente ") + std::to_string(contact)}}}};
        if (i % 3 == 0)
            o["payment_lines"] = json::array{json::object{{"amount", "5.0000"}, {"is_return", 0}},
                                             json::object{{"amount", 1}, {"is_return", 1}}};
        docs.emplace_back(std::move(o));
    }
    return docs;
}

void BM_AgeingOf2000Documents(benchmark::State& state) {
    const std::vector<Record> docs = documents(int(state.range(0)));
    for (auto _ : state) {
        AgeingResult result = computeAgeing(docs, kNow);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AgeingOf2000Documents)->Arg(kAgeingPageSize)->Unit(benchmark::kMillisecond);

// With the cache's answer read back into documents first, as the screen does on each answer.
void BM_AgeingFromCachedAnswer(benchmark::State& state) {
    AgeingDocs loaded;
    loaded.docs = documents(kAgeingPageSize);
    const json::value answer = loaded.toJson();
    for (auto _ : state) {
        const AgeingDocs docs = AgeingDocs::fromJson(answer);
        AgeingResult result = computeAgeing(docs.docs, kNow);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AgeingFromCachedAnswer)->Unit(benchmark::kMillisecond);

} // namespace
