#pragma once

// The income statement apart from the screen: the period presets and their dates, the query key
// and snapshot of one period, the figures in cents, the chart's bars and the breakdown's rows.

#include "lib/dates.h"
#include "lib/erp/sales.h"
#include "lib/money.h"
#include "lib/offline_db.h"
#include "lib/query/query_client.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace vdr {

enum class ReportPreset { Today, Week, Month, LastMonth, Year };

inline constexpr std::array<ReportPreset, 5> kReportPresets{ReportPreset::Today, ReportPreset::Week,
                                                            ReportPreset::Month, ReportPreset::LastMonth,
                                                            ReportPreset::Year};
inline constexpr ReportPreset kDefaultReportPreset = ReportPreset::Month;

// "today", "week", "month", "lastMonth", "year".
QString presetId(ReportPreset preset);
// "Hoy", "Semana", "Mes", "Mes pasado", "Año".
QString presetLabel(ReportPreset preset);
int presetIndex(ReportPreset preset);
// The dates of the preset on the given day (today's local date when none).
DateRange presetRange(ReportPreset preset, QDate today = {});

// "pl-month": where the last report of the period is saved for offline use.
QString profitLossScope(ReportPreset preset);
// The key of one period's report in the query cache: the scope, whose data it is, and the
// period's dates, so a report read for other dates (yesterday's "Hoy") is never taken for this one.
QueryKey profitLossKey(ReportPreset preset, const DateRange& range, const SnapshotOwner& owner);

// What is cached and saved for one period: the report with the dates it was asked for.
struct ProfitLossSnapshot {
    DateRange range;
    json::value report; // the server's record, as it came

    json::value toJson() const;
    // A value saved by an older build (the bare report) takes its dates from the report itself.
    static std::optional<ProfitLossSnapshot> fromJson(const json::value& value);
};

// Reads the report for all branches; a record with amounts too large to be money is refused.
QueryFn profitLossFetcher(DateRange range);

// The figures of the statement, in cents; absent members read as 0.
struct ProfitLossFigures {
    Money sales;
    Money sellDiscount;
    Money sellReturn;
    Money costOfSales; // sales − gross, never below 0
    Money gross;
    Money purchases;
    Money expenses;
    Money openingStock;
    Money closingStock;
    Money net;
};
// Throws AmountOutOfRange for an amount no business has.
ProfitLossFigures profitLossFigures(const ProfitLoss& report);

enum class BarTone { Amber, Grey, Red, Green };
struct ChartBar {
    QString label;
    qint64 whole = 0; // the amount rounded to a whole unit, as charted
    BarTone tone = BarTone::Grey;
};
// "Ventas", "COGS", "Gastos", "Utilidad neta", left to right.
std::vector<ChartBar> profitLossBars(const ProfitLossFigures& figures);
// What hovering a bar shows: its rounded amount as money.
QString barTooltip(const ChartBar& bar, const QString& symbol);

enum class BreakdownStyle { Normal, Muted, Bold, Total };
struct BreakdownRow {
    QString label;
    Money amount;
    BreakdownStyle style = BreakdownStyle::Normal;
};
// The "Desglose" lines in order, amounts as the server gave them.
std::vector<BreakdownRow> profitLossBreakdown(const ProfitLossFigures& figures);
// The breakdown as a CSV file: "Concepto","Monto" and one line per row.
QByteArray profitLossCsv(const std::vector<BreakdownRow>& rows);

// "Ganancia y pérdida · 2026-12-01 → 2026-12-16"
QString profitLossSubtitle(const DateRange& range);

} // namespace vdr
