/*
 * Turns a report period into dates, a cache key and a fetch, and the server's record into the rows
 * and bars on show. The fetcher wraps the raw record with its dates as a ProfitLossSnapshot;
 * fromJson later reads that back, and profitLossFigures converts the record to Money once for the
 * bars, the breakdown and the CSV. The functions keep no state, so the same figures give the same
 * rows in the same order, which callers may match by position.
 */
#include "features/reports/profit_loss_model.h"

#include "lib/csv_export.h"
#include "lib/json_util.h"

#include <QStringList>
#include <stdexcept>

namespace vdr {

QString presetId(ReportPreset preset) {
    switch (preset) {
    case ReportPreset::Today:
        return QStringLiteral("today");
    case ReportPreset::Week:
        return QStringLiteral("week");
    case ReportPreset::Month:
        return QStringLiteral("month");
    case ReportPreset::LastMonth:
        return QStringLiteral("lastMonth");
    case ReportPreset::Year:
        break;
    }
    return QStringLiteral("year");
}

QString presetLabel(ReportPreset preset) {
    switch (preset) {
    case ReportPreset::Today:
        return QStringLiteral("Hoy");
    case ReportPreset::Week:
        return QStringLiteral("Semana");
    case ReportPreset::Month:
        return QStringLiteral("Mes");
    case ReportPreset::LastMonth:
        return QStringLiteral("Mes pasado");
    case ReportPreset::Year:
        break;
    }
    return QStringLiteral("Año");
}

int presetIndex(ReportPreset preset) {
    for (size_t i = 0; i < kReportPresets.size(); ++i)
        if (kReportPresets[i] == preset)
            return int(i);
    // A preset absent from kReportPresets selects the first entry instead of giving an index
    // outside the array.
    return 0;
}

DateRange presetRange(ReportPreset preset, QDate today) {
    // A default-constructed QDate is invalid, which is how a caller asks for the current day.
    if (!today.isValid())
        today = localToday();
    switch (preset) {
    case ReportPreset::Today:
        return {iso(today), iso(today)};
    case ReportPreset::Week:
        return thisWeek(today);
    case ReportPreset::Month:
        return monthToDate(today);
    case ReportPreset::LastMonth:
        return lastMonth(today);
    case ReportPreset::Year:
        break;
    }
    return yearToDate(today);
}

QString profitLossScope(ReportPreset preset) {
    return QStringLiteral("pl-") + presetId(preset);
}

QueryKey profitLossKey(ReportPreset preset, const DateRange& range, const SnapshotOwner& owner) {
    // A session without a tenant puts null in its place, so the parts keep their positions and the
    // key differs from that of any tenant.
    return QueryKey{toJson(profitLossScope(preset)),
                    owner.tenant ? toJson(*owner.tenant) : json::value(nullptr), toJson(owner.server),
                    toJson(range.start), toJson(range.end)};
}

json::value ProfitLossSnapshot::toJson() const {
    return json::object{
        {"start", vdr::toJson(range.start)}, {"end", vdr::toJson(range.end)}, {"report", report}};
}

std::optional<ProfitLossSnapshot> ProfitLossSnapshot::fromJson(const json::value& value) {
    if (!value.is_object())
        return std::nullopt;
    const json::value* report = member(value, "report");
    // The presence of "report" decides the shape: with it the dates are "start" and "end" beside
    // the record, without it the value is itself the record and carries "start_date" and
    // "end_date".
    const bool wrapped = report != nullptr;
    const json::value& record = wrapped ? *report : value;
    if (!record.is_object())
        return std::nullopt;
    const std::optional<QString> start = textMember(value, wrapped ? "start" : "start_date");
    const std::optional<QString> end = textMember(value, wrapped ? "end" : "end_date");
    // Figures whose dates are unknown cannot be shown under any period.
    if (!start || !end)
        return std::nullopt;
    // Ten characters are the date part of an ISO text, so "2026-12-01 00:00:00" becomes
    // "2026-12-01".
    return ProfitLossSnapshot{{start->left(10), end->left(10)}, record};
}

QueryFn profitLossFetcher(DateRange range) {
    return [range]() -> QCoro::Task<json::value> {
        std::optional<ProfitLoss> report = co_await getProfitLoss(range.start, range.end, std::nullopt);
        if (!report)
            throw std::runtime_error("profit-loss answer without a record");
        // Refused here, so an unreadable record never becomes the period's saved copy.
        (void)profitLossFigures(*report);
        // The raw record is stored rather than the figures, so a saved copy goes through the same
        // conversion as a fresh one.
        co_return ProfitLossSnapshot{range, report->raw()}.toJson();
    };
}

ProfitLossFigures profitLossFigures(const ProfitLoss& r) {
    ProfitLossFigures f;
    f.sales = Money::fromWire(r.totalSell());
    f.gross = Money::fromWire(r.grossProfit());
    f.net = Money::fromWire(r.netProfit());
    f.purchases = Money::fromWire(r.totalPurchase());
    f.expenses = Money::fromWire(r.totalExpense());
    f.sellDiscount = Money::fromWire(r.totalSellDiscount());
    f.sellReturn = Money::fromWire(r.totalSellReturn());
    f.openingStock = Money::fromWire(r.openingStock());
    f.closingStock = Money::fromWire(r.closingStock());
    // The cost is derived from two figures: sales of 1000.00 and a gross profit of 400.00 give
    // 600.00. A gross profit of 1200.00 would give -200.00, which becomes 0.
    const Money cost = f.sales - f.gross;
    f.costOfSales = cost.isNegative() ? Money() : cost;
    return f;
}

namespace {

// Half away from zero, as amounts are rounded everywhere else.
qint64 wholeUnits(Money m) {
    const qint64 c = m.cents();
    // Integer division drops the fraction, so 50 is added first: 150 cents give 200 / 100 = 2 and
    // 149 give 199 / 100 = 1. The negative branch rounds the positive amount and restores the
    // sign, so -150 gives -2.
    return c >= 0 ? (c + 50) / 100 : -((-c + 50) / 100);
}

} // namespace

std::vector<ChartBar> profitLossBars(const ProfitLossFigures& f) {
    // Tones are fixed per figure, not chosen by sign: a net loss keeps its Green tone and is told
    // apart by hanging below the zero line.
    return {{QStringLiteral("Ventas"), wholeUnits(f.sales), BarTone::Amber},
            {QStringLiteral("COGS"), wholeUnits(f.costOfSales), BarTone::Grey},
            {QStringLiteral("Gastos"), wholeUnits(f.expenses), BarTone::Red},
            {QStringLiteral("Utilidad neta"), wholeUnits(f.net), BarTone::Green}};
}

QString barTooltip(const ChartBar& bar, const QString& symbol) {
    // Going back to cents from the rounded unit makes the text agree with the bar: 1234.56 is
    // charted as 1235 and reads as 1235.00.
    return bar.label + QStringLiteral(": ") + fmtMoney(Money::fromCents(bar.whole * 100), symbol);
}

std::vector<BreakdownRow> profitLossBreakdown(const ProfitLossFigures& f) {
    using S = BreakdownStyle;
    // Nothing is added up here; the signs are part of the labels. The number and order of rows do
    // not depend on the amounts, and the screen relies on that to fill rows it built earlier.
    return {{QStringLiteral("Ventas"), f.sales, S::Normal},
            {QStringLiteral("(−) Descuentos en venta"), f.sellDiscount, S::Muted},
            {QStringLiteral("(−) Devoluciones"), f.sellReturn, S::Muted},
            {QStringLiteral("(−) Costo de ventas (est.)"), f.costOfSales, S::Muted},
            {QStringLiteral("= Ganancia bruta"), f.gross, S::Bold},
            {QStringLiteral("(−) Compras"), f.purchases, S::Muted},
            {QStringLiteral("(−) Gastos"), f.expenses, S::Muted},
            {QStringLiteral("Inventario inicial"), f.openingStock, S::Muted},
            {QStringLiteral("Inventario final"), f.closingStock, S::Muted},
            {QStringLiteral("= Ganancia neta"), f.net, S::Total}};
}

QByteArray profitLossCsv(const std::vector<BreakdownRow>& rows) {
    std::vector<CsvRow> lines;
    for (const BreakdownRow& r : rows)
        lines.push_back({r.label, r.amount});
    return csvDocument({QStringLiteral("Concepto"), QStringLiteral("Monto")}, lines);
}

QString profitLossSubtitle(const DateRange& range) {
    return QStringLiteral("Ganancia y pérdida · %1 → %2").arg(range.start, range.end);
}

} // namespace vdr
