/*
 * Loads the dashboard's figures and reduces them to one DashboardData. loadDashboard returns a
 * callable; running it starts the reads together, waits for each one through settled and hands
 * what arrived to reduceDashboard, which does the sums. A failed read of the week's sales fails
 * the load, while another failed or unsent read just leaves its optional empty. toJson and
 * fromJson carry the result to the snapshot form and back, so the two must agree on member names.
 * The text functions at the end turn hours, errors, ages and amounts into what the screen shows.
 */
#include "features/dashboard/dashboard_data.h"

#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/erp/purchases.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/money.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cmath>

namespace vdr {

namespace {

// The date part, "2025-03-09" of "2025-03-09 14:30:00", which reduceDashboard compares as text
// with the iso() form of its days.
QString dayOf(const QString& transactionDate) {
    return transactionDate.left(10);
}

// Null keeps "no report" apart from a profit of zero when the snapshot is read back.
json::value numberOrNull(const std::optional<Money>& v) {
    return v ? v->toWire() : json::value(nullptr);
}

double readNumber(const json::value& object, std::string_view key) {
    return toNum(Num(member(object, key)));
}

Money readMoney(const json::value& object, std::string_view key) {
    return Money::fromWire(Num(member(object, key)));
}

// Settles every read before the reduction: each fails or succeeds on its own.
template <typename T>
QCoro::Task<std::optional<T>> settled(std::optional<QCoro::Task<T>> task, std::exception_ptr* error) {
    // A read that was not sent ends up like one that failed, as an empty optional, but leaves
    // *error alone.
    if (!task)
        co_return std::optional<T>();
    try {
        co_return std::optional<T>(co_await *task);
    } catch (...) {
        // The exception_ptr keeps the exception alive after this handler, so runLoad can rethrow
        // it later. Callers that pass nullptr drop the error.
        if (error)
            *error = std::current_exception();
    }
    co_return std::optional<T>();
}

QCoro::Task<DashboardData> runLoad(bool canSeeProfit, bool managerPanel) {
    // One value of today bounds both weeks, so they adjoin without overlapping: on the 14th the
    // week is the 8th to the 14th and the prior one the 1st to the 7th.
    const QDate today = localToday();
    SellQuery weekQuery;
    weekQuery.start_date = iso(today.addDays(-6));
    weekQuery.end_date = iso(today);
    weekQuery.per_page = kDashboardPageSize;
    weekQuery.order_by_date = QStringLiteral("asc");
    SellQuery priorQuery;
    priorQuery.start_date = iso(today.addDays(-13));
    priorQuery.end_date = iso(today.addDays(-7));
    priorQuery.per_page = kDashboardPageSize;

    // All reads start before any is awaited.
    std::optional<QCoro::Task<std::vector<Sell>>> week(listSells(weekQuery));
    std::optional<QCoro::Task<std::vector<Sell>>> prior(listSells(priorQuery));
    std::optional<QCoro::Task<std::optional<ProfitLoss>>> profit;
    if (canSeeProfit) {
        const DateRange month = monthToDate(today);
        profit.emplace(getProfitLoss(month.start, month.end));
    }
    std::optional<QCoro::Task<std::vector<ProductStockRow>>> stock(getProductStock());
    std::optional<QCoro::Task<std::vector<Sell>>> due;
    std::optional<QCoro::Task<std::vector<Purchase>>> purchases;
    if (managerPanel) {
        // Asks for due sales dated within the last 365 days, so collectSoon does not reach for
        // older ones.
        SellQuery dueQuery;
        dueQuery.payment_status = QStringLiteral("due");
        dueQuery.start_date = iso(today.addDays(-365));
        dueQuery.end_date = iso(today);
        dueQuery.per_page = kDashboardPageSize;
        due.emplace(listSells(dueQuery));
        PurchaseQuery purchaseQuery;
        purchaseQuery.per_page = kDashboardPageSize;
        purchases.emplace(listPurchases(purchaseQuery));
    }

    std::exception_ptr weekError;
    DashboardReads reads;
    // The awaits follow one another, but the reads are already under way, so the wait is about
    // that of the slowest read and not the sum of them all.
    std::optional<std::vector<Sell>> weekSales = co_await settled(std::move(week), &weekError);
    reads.priorWeek = co_await settled(std::move(prior), nullptr);
    if (auto report = co_await settled(std::move(profit), nullptr))
        reads.profit = std::move(*report); // still empty when the answer had no record
    reads.stock = co_await settled(std::move(stock), nullptr);
    reads.dueSales = co_await settled(std::move(due), nullptr);
    std::optional<std::vector<Purchase>> purchaseList = co_await settled(std::move(purchases), nullptr);
    // Rethrown after every read has settled, so no task is still running when this frame ends. The
    // week is read on both panels, so an empty result here means that settled has filled
    // weekError.
    if (!weekSales)
        std::rethrow_exception(weekError); // an unreachable server leads to the snapshot
    reads.week = std::move(*weekSales);
    if (purchaseList) {
        // Purchases are rewrapped as plain Records, the type dueSoonTotal takes for sales and
        // purchases alike.
        std::vector<Record> records;
        records.reserve(purchaseList->size());
        for (Purchase& p : *purchaseList)
            records.emplace_back(std::move(p.raw()));
        reads.purchases = std::move(records);
    }
    co_return reduceDashboard(reads, clock::now());
}

} // namespace

json::value DashboardData::toJson() const {
    json::array trendJson;
    for (const TrendPoint& p : trend)
        trendJson.push_back(json::object{{"label", p.label.toStdString()}, {"value", p.value}});
    json::array stockJson;
    for (const ProductStockRow& row : lowStock)
        stockJson.push_back(row.raw());
    // Amounts stay major-unit numbers in the snapshot, as earlier runs stored them.
    return json::object{{"salesToday", salesToday.toWire()},
                        {"salesYesterday", salesYesterday.toWire()},
                        {"salesWeek", salesWeek.toWire()},
                        {"salesPriorWeek", salesPriorWeek.toWire()},
                        {"ticketAvgToday", ticketAvgToday.toWire()},
                        {"netProfitMTD", numberOrNull(netProfitMTD)},
                        {"collectSoon", collectSoon.toWire()},
                        {"paySoon", paySoon.toWire()},
                        {"trend", std::move(trendJson)},
                        {"lowStock", std::move(stockJson)}};
}

DashboardData DashboardData::fromJson(const json::value& v) {
    DashboardData d;
    d.salesToday = readMoney(v, "salesToday");
    d.salesYesterday = readMoney(v, "salesYesterday");
    d.salesWeek = readMoney(v, "salesWeek");
    d.salesPriorWeek = readMoney(v, "salesPriorWeek");
    d.ticketAvgToday = readMoney(v, "ticketAvgToday");
    // A missing member and a null one both leave the profit empty, which the screen shows as a
    // dash; a stored zero stays a real figure.
    if (const json::value* net = member(v, "netProfitMTD"); net && !net->is_null())
        d.netProfitMTD = Money::fromWire(Num(net));
    d.collectSoon = readMoney(v, "collectSoon");
    d.paySoon = readMoney(v, "paySoon");
    // A list that is missing or is not an array is left empty rather than failing the whole
    // snapshot.
    if (const json::value* t = member(v, "trend"); t && t->is_array())
        for (const json::value& p : t->get_array())
            d.trend.push_back({textMember(p, "label").value_or(QString()), readNumber(p, "value")});
    if (const json::value* s = member(v, "lowStock"); s && s->is_array())
        for (const json::value& row : s->get_array())
            d.lowStock.emplace_back(row);
    return d;
}

QString shortDayName(const QDate& date) {
    static const char* const names[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    // The remainder moves Sunday from 7 to index 0 ("dom") and leaves the others, so Wednesday, 3,
    // gives "mié". An invalid date has day 0 and also reads "dom".
    return QString::fromUtf8(names[date.dayOfWeek() % 7]); // Qt counts Monday as 1 and Sunday as 7
}

Money dueSoonTotal(const std::vector<Record>& records, const QDateTime& now) {
    // Counting from midnight makes the window whole days: at 15:00 on the 10th the limit is 00:00
    // on the 12th, so anything due on the 11th is still in.
    const QDateTime midnight = now.date().startOfDay();
    const QDateTime limit = midnight.addSecs(48 * 3600);
    Money total;
    for (const Record& record : records) {
        if (record.text("payment_status") == QLatin1String("paid"))
            continue;
        // Lines flagged is_return do not count as paid: a total of 100 with a line of 60 and a
        // return line of 10 leaves a balance of 40.
        Money paid;
        if (const json::value* lines = record.get("payment_lines"); lines && lines->is_array())
            for (const json::value& line : lines->get_array()) {
                const Record payment(line);
                if (!payment.flag("is_return"))
                    paid += payment.money("amount");
            }
        const Money balance = record.money("final_total") - paid;
        // An overpaid record is skipped, so its negative balance cannot lower what the others owe.
        if (balance <= Money())
            continue;
        // Without a due date the record takes today's midnight, which is below the limit. There is
        // no lower bound, so overdue balances are included.
        const QDateTime due = dueDate(record).value_or(midnight);
        if (due < limit)
            total += balance;
    }
    return total;
}

std::vector<ProductStockRow> lowStockRows(const std::vector<ProductStockRow>& rows) {
    std::vector<ProductStockRow> kept;
    for (const ProductStockRow& row : rows) {
        // An alert level of 0 stands for none set and falls back to 5: a stock of 4 is kept with
        // alert 0 but dropped with alert 3.
        const double alert = row.alertQuantity() == 0 ? LOW_STOCK_THRESHOLD : row.alertQuantity();
        if (row.stock() <= alert && row.totalSold() > 0)
            kept.push_back(row);
    }
    // Sorting has to come before the cut, or the lowest stocks could be the rows lost. Being
    // stable, it leaves rows of equal stock in the order they came.
    std::stable_sort(kept.begin(), kept.end(), [](const ProductStockRow& a, const ProductStockRow& b) {
        return a.stock() < b.stock();
    });
    if (kept.size() > size_t(kLowStockRows))
        kept.resize(kLowStockRows);
    return kept;
}

// Takes the time as an argument and reads no clock itself, so today, yesterday, the trend and the
// due window all follow from the same instant.
DashboardData reduceDashboard(const DashboardReads& reads, const QDateTime& now) {
    DashboardData d;
    const QDate today = now.date();
    const QString todayText = iso(today);
    const QString yesterdayText = iso(today.addDays(-1));
    std::vector<QString> days;
    // Runs parallel to days: index 0 is six days ago and index 6 is today.
    std::vector<Money> dayTotals(7);
    for (int i = 6; i >= 0; --i)
        days.push_back(iso(today.addDays(-i)));

    int todayCount = 0;
    for (const Sell& sale : reads.week) {
        const Money amount = sale.money("final_total");
        // Added before the day is looked up, so the week's total covers every sale in the read,
        // while the trend takes those whose day is among the seven.
        d.salesWeek += amount;
        const QString day = dayOf(sale.transactionDate());
        if (const auto it = std::find(days.begin(), days.end(), day); it != days.end())
            dayTotals[size_t(it - days.begin())] += amount;
        if (day == todayText) {
            d.salesToday += amount;
            ++todayCount;
        }
        if (day == yesterdayText)
            d.salesYesterday += amount;
    }
    // The count guards the division: sales of 100 and 50 average 75, and a day without sales gives
    // zero.
    d.ticketAvgToday = todayCount > 0 ? d.salesToday.dividedBy(todayCount) : Money();
    // The offset undoes the index, so i = 0 is labelled with the day six days back and i = 6 with
    // today. Days without sales still get a point of 0.
    for (size_t i = 0; i < days.size(); ++i)
        d.trend.push_back({shortDayName(today.addDays(int(i) - 6)), std::round(dayTotals[i].toMajor())});

    if (reads.priorWeek)
        for (const Sell& sale : *reads.priorWeek)
            d.salesPriorWeek += sale.money("final_total");
    if (reads.profit)
        d.netProfitMTD = reads.profit->money("net_profit");
    if (reads.stock)
        d.lowStock = lowStockRows(*reads.stock);
    if (reads.dueSales) {
        std::vector<Record> records(reads.dueSales->begin(), reads.dueSales->end());
        d.collectSoon = dueSoonTotal(records, now);
    }
    if (reads.purchases)
        d.paySoon = dueSoonTotal(*reads.purchases, now);
    return d;
}

// Nothing is sent until the callable is run. The lambda is not a coroutine itself: it passes the
// flags by value to runLoad, whose frame keeps them, so the callable need not outlive the load.
std::function<QCoro::Task<DashboardData>()> loadDashboard(bool canSeeProfit, bool managerPanel) {
    return [canSeeProfit, managerPanel] {
        return runLoad(canSeeProfit, managerPanel);
    };
}

QString dashboardGreeting(int hour, const QString& displayName) {
    // Hours 0 to 11 give "Buenos días", 12 to 18 "Buenas tardes" and 19 onwards "Buenas noches".
    const QString salute = hour < 12   ? QStringLiteral("Buenos días")
                           : hour < 19 ? QStringLiteral("Buenas tardes")
                                       : QStringLiteral("Buenas noches");
    // "  Ana María" gives "Ana"; a blank name gives an empty text and so "bienvenido".
    const QString first = displayName.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    return salute + QStringLiteral(", ") + (first.isEmpty() ? QStringLiteral("bienvenido") : first) +
           QLatin1Char('.');
}

QString dashboardErrorText(std::exception_ptr error) {
    // Shown only when there are no figures at all, saved or fresh.
    static const ErrorWording wording = [] {
        // Starts from the common wording, so whatever is not replaced below keeps its shared text.
        // The static is filled once, on the first call.
        ErrorWording w = commonWording();
        w.offline = QStringLiteral("Sin conexión y aún no hay datos guardados para mostrar.");
        w.byStatus = {{401, QStringLiteral("Tu sesión expiró. Vuelve a iniciar sesión.")},
                      {403, QStringLiteral("Tu usuario no tiene permiso para ver estos datos.")}};
        w.otherStatus = QStringLiteral("No se pudieron cargar los datos (HTTP {status}: {message}).");
        w.unexpected = QStringLiteral("No se pudieron cargar los datos.");
        return w;
    }();
    return errorText(error, wording);
}

QString savedAgeText(qint64 savedAtMs, qint64 nowMs) {
    // Integer division drops the remainder at each step, so 90 minutes read "1 h" and 47 hours "1
    // día". A negative age falls into the first branch.
    const qint64 minutes = (nowMs - savedAtMs) / 60000;
    const QString prefix = QStringLiteral("Guardados hace ");
    if (minutes < 1)
        return prefix + QStringLiteral("un momento");
    if (minutes < 60)
        return prefix + QString::number(minutes) + QStringLiteral(" min");
    if (minutes < 24 * 60)
        return prefix + QString::number(minutes / 60) + QStringLiteral(" h");
    const qint64 days = minutes / (24 * 60);
    return prefix + QString::number(days) + (days == 1 ? QStringLiteral(" día") : QStringLiteral(" días"));
}

QString formatDelta(double delta) {
    // Just the plus is added by hand, since a negative number brings its own minus; zero reads
    // "+0.0%".
    return (delta >= 0 ? QStringLiteral("+") : QString()) + QString::number(delta, 'f', 1) + QLatin1Char('%');
}

QString formatWholeMoney(double value, const QString& symbol) {
    const double rounded = std::round(value);
    // The digits come from the absolute value, so the grouping below never counts a sign.
    QString digits = QString::number(std::fabs(rounded), 'f', 0);
    // Commas go in from the right, which keeps the positions still to come valid: 1234567 becomes
    // 1234,567 at i = 4 and 1,234,567 at i = 1.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    // The sign is taken from the rounded value, so -0.4 reads as a plain 0 without a minus.
    return (rounded < 0 ? QStringLiteral("-") : QString()) + symbol + QLatin1Char(' ') + digits;
}

} // namespace vdr
