#pragma once

#include "lib/erp/catalog.h"
#include "lib/erp/record.h"
#include "lib/erp/sales.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

// The alert level of a stock row that carries none.
inline constexpr double LOW_STOCK_THRESHOLD = 5;
inline constexpr int kLowStockRows = 8;
inline constexpr int kDashboardPageSize = 1000;

inline constexpr char kDashboardManagerScope[] = "dashboard-mgr";
inline constexpr char kDashboardOperatorScope[] = "dashboard-op";

struct TrendPoint {
    QString label;    // the day's short Spanish name
    double value = 0; // that day's sales, rounded to a whole unit
};

// What one load of the dashboard produces (amounts in the business currency).
struct DashboardData {
    Money salesToday;
    Money salesYesterday;
    Money salesWeek;
    Money salesPriorWeek;
    Money ticketAvgToday;
    std::optional<Money> netProfitMTD; // none: no permission, or the report failed
    Money collectSoon;
    Money paySoon;
    std::vector<TrendPoint> trend; // seven days, oldest first
    std::vector<ProductStockRow> lowStock;

    // The snapshot form, and back (absent members read as zero).
    json::value toJson() const;
    static DashboardData fromJson(const json::value& value);
};

// "dom", "lun", … by the local date's day of the week.
QString shortDayName(const QDate& date);

// The amount due by the end of tomorrow (overdue included, no term counting as due today) over
// sales or purchases that are not paid.
Money dueSoonTotal(const std::vector<Record>& records, const QDateTime& now);

// Rows at or below their alert level that have sold at least once, lowest stock first, at most 8.
std::vector<ProductStockRow> lowStockRows(const std::vector<ProductStockRow>& rows);

// What the six reads gave; a read that failed or was not sent is empty.
struct DashboardReads {
    std::vector<Sell> week; // must be there: the load fails without it
    std::optional<std::vector<Sell>> priorWeek;
    std::optional<ProfitLoss> profit;
    std::optional<std::vector<ProductStockRow>> stock;
    std::optional<std::vector<Sell>> dueSales;
    std::optional<std::vector<Record>> purchases;
};
DashboardData reduceDashboard(const DashboardReads& reads, const QDateTime& now);

// The loader of one panel: the six reads at once (those the panel does not need are not sent),
// then the reduction. Fails only when the week's sales could not be read, with that error.
std::function<QCoro::Task<DashboardData>()> loadDashboard(bool canSeeProfit, bool managerPanel);

// "Buenos días, Ana." from the local hour and the first word of the display name.
QString dashboardGreeting(int hour, const QString& displayName);
// The message of the error card for a load that failed with nothing to show.
QString dashboardErrorText(std::exception_ptr error);
// How old saved figures are, beside the offline pill: "Guardados hace 5 min", "… hace 3 h",
// "… hace 1 día"; under a minute (or a clock set back) "Guardados hace un momento".
QString savedAgeText(qint64 savedAtMs, qint64 nowMs);
// "+12.5%" / "-100.0%" as the change badge reads.
QString formatDelta(double delta);
// "Q 1,235" as the chart's tooltip reads: the symbol, a space, the whole number grouped es-GT.
QString formatWholeMoney(double value, const QString& symbol);

} // namespace vdr
