/*
 * Tests the dashboard from three sides: reducing server reads to figures, wording those figures
 * and errors, and loading everything from a scripted server. The reduction cases pass a fixed
 * moment in, so their dates are offsets from it. The load case works with the real current date,
 * because loadDashboard takes no clock, and its server builds the sale's date the same way. That
 * case also changes the shared timings and puts them back when it ends.
 */
#include "features/dashboard/dashboard_data.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/errors.h"
#include "lib/utils.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

const QDateTime kDashboardNow(QDate(2024, 3, 14), QTime(10, 30)); // a Thursday

QString day(int offset) {
    return iso(kDashboardNow.date().addDays(offset));
}

// A null date leaves transaction_date out altogether, which is how the undated sale is made.
Sell sale(const QString& date, json::value total) {
    json::object o{{"id", 1}, {"final_total", std::move(total)}};
    if (!date.isNull())
        o["transaction_date"] = QString(date + QStringLiteral(" 09:15:00")).toStdString();
    return Sell(o);
}

// Stock and sales are JSON values so that a case can pass 3 or "3". A null alert leaves the key
// out, as opposed to sending 0.
ProductStockRow stockRow(const char* name, json::value stock, json::value alert, json::value sold) {
    json::object o{
        {"product", name}, {"sku", "S"}, {"stock", std::move(stock)}, {"total_sold", std::move(sold)}};
    if (!alert.is_null())
        o["alert_quantity"] = std::move(alert);
    return ProductStockRow(o);
}

// The total and the date are written after the extra fields and override them, so extra can only
// add other keys. Without a term both pay-term keys are missing.
Record credit(int daysAgo, std::optional<int> term, json::value total = 100, json::object extra = {}) {
    json::object o = std::move(extra);
    o["final_total"] = std::move(total);
    o["transaction_date"] = QString(day(-daysAgo) + QStringLiteral(" 12:00:00")).toStdString();
    if (term) {
        o["pay_term_number"] = *term;
        o["pay_term_type"] = "days";
    }
    return Record(o);
}

} // namespace

TEST(DashboardReduce, SumsTheWeekIntoDaysAndComparisonPeriods) {
    DashboardReads reads;
    // The week adds up to 100.50 + 50 + 10.4 + 7 + 20 + 30 = 217.9. Yesterday gets the first two,
    // 150.5, and today's two sales of 20 and 30 average 25.
    reads.week = {sale(day(-1), "100.50"), sale(day(-1), 50),  sale(day(-6), 10.4),
                  sale(QString(), 7),      sale(day(0), "20"), sale(day(0), 30)};
    reads.priorWeek = std::vector<Sell>{sale(day(-9), 40), sale(day(-12), "2.5")};
    const DashboardData d = reduceDashboard(reads, kDashboardNow);
    EXPECT_DOUBLE_EQ(d.salesWeek.toMajor(), 217.9); // the sale without a date counts here only
    EXPECT_DOUBLE_EQ(d.salesToday.toMajor(), 50);
    EXPECT_DOUBLE_EQ(d.salesYesterday.toMajor(), 150.5);
    EXPECT_DOUBLE_EQ(d.ticketAvgToday.toMajor(), 25);
    EXPECT_DOUBLE_EQ(d.salesPriorWeek.toMajor(), 42.5);
    ASSERT_EQ(d.trend.size(), 7u);
    const QStringList labels{"vie", "sáb", "dom", "lun", "mar", "mié", "jue"}; // six days ago to today
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(d.trend[i].label, labels[qsizetype(i)]);
    // The sale of 10.4 six days ago lands in the oldest slot as 10, and yesterday's 150.5 rounds
    // up to 151.
    EXPECT_EQ(d.trend[0].value, 10);
    EXPECT_EQ(d.trend[5].value, 151); // rounded to whole units
    EXPECT_EQ(d.trend[6].value, 50);
    // No profit was read, and that must stay distinguishable from a profit of zero.
    EXPECT_FALSE(d.netProfitMTD.has_value());
}

TEST(DashboardReduce, NoSalesTodayGivesZeroAverageAndTheBadgesOfTheEdgeCases) {
    DashboardReads reads;
    reads.week = {sale(day(-1), 80)};
    const DashboardData d = reduceDashboard(reads, kDashboardNow);
    EXPECT_EQ(d.ticketAvgToday, Money());
    // Nothing today against 80 yesterday is a full drop.
    EXPECT_EQ(formatDelta(*pctDelta(d.salesToday.toMajor(), d.salesYesterday.toMajor())),
              QStringLiteral("-100.0%"));
    // A rise from zero has no ratio, so it is shown as +100 %; from zero to zero there is no
    // change to show at all.
    EXPECT_EQ(formatDelta(*pctDelta(10, 0)), QStringLiteral("+100.0%"));
    EXPECT_FALSE(pctDelta(0, 0).has_value());
    EXPECT_EQ(formatDelta(0), QStringLiteral("+0.0%"));
    // A failed prior week reads as 0: +100.0 % against it.
    EXPECT_EQ(d.salesPriorWeek, Money());
}

TEST(DashboardReduce, LowStockKeepsSoldProductsAtOrBelowTheirAlertLevel) {
    // A stock of 3 is under the default level, but nothing was sold, so the product is left out.
    // The same row with 2 sold is kept.
    EXPECT_TRUE(lowStockRows({stockRow("a", 3, nullptr, 0)}).empty());
    EXPECT_EQ(lowStockRows({stockRow("a", 3, nullptr, 2)}).size(), 1u);
    EXPECT_EQ(lowStockRows({stockRow("a", "3", 0, "2")}).size(), 1u); // alert 0 means the default 5
    // The product's own alert level replaces the default: 3 is above 2 and drops out, though it
    // would be below 5.
    EXPECT_TRUE(lowStockRows({stockRow("a", 3, 2, 2)}).empty());
    EXPECT_EQ(lowStockRows({stockRow("a", 0, 2, 1)}).size(), 1u);

    std::vector<ProductStockRow> many;
    // All ten rows qualify, with stock under the alert level of 10 and one unit sold. Sorted by
    // stock, the list is cut after eight, which drops 5 and 9.
    for (int stock : {4, 9, 1, 3, 0, 5, 2, -1, 4, 3})
        many.push_back(stockRow("p", stock, 10, 1));
    const auto kept = lowStockRows(many);
    ASSERT_EQ(kept.size(), 8u);
    std::vector<double> stocks;
    for (const auto& row : kept)
        stocks.push_back(row.stock());
    EXPECT_EQ(stocks, (std::vector<double>{-1, 0, 1, 2, 3, 3, 4, 4}));
}

TEST(DashboardReduce, DueSoonCountsWhatFallsDueByTheEndOfTomorrow) {
    struct Case {
        const char* name;
        Record record;
        double expected;
    };
    // The limit is 15 March. Twenty days before 14 March is 23 February, so a 21-day term ends on
    // the 15th and counts, while a 22-day term ends on the 16th and does not. Payments of 60 and
    // 39.99995 leave 0.00005, which is taken as settled; the return line of 50 is not a payment,
    // so 100 - 30 leaves 70.
    const std::vector<Case> cases{
        {"30-day term from 20 days ago", credit(20, 30), 0},
        {"21-day term: due tomorrow", credit(20, 21), 100},
        {"22-day term: due after tomorrow", credit(20, 22), 0},
        {"10-day term: overdue", credit(20, 10), 100},
        {"no term: due today", credit(20, std::nullopt), 100},
        {"paid", credit(20, std::nullopt, 100, {{"payment_status", "paid"}}), 0},
        {"covered by its payments",
         credit(3, std::nullopt, "100.00",
                {{"payment_lines",
                  json::array{json::object{{"amount", "60"}}, json::object{{"amount", 39.99995}}}}}),
         0},
        {"partly paid, a return not counted",
         credit(3, std::nullopt, 100,
                {{"payment_lines", json::array{json::object{{"amount", 30}},
                                               json::object{{"amount", 50}, {"is_return", 1}}}}}),
         70},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dueSoonTotal({c.record}, kDashboardNow), Money::fromMajor(c.expected)) << c.name;
    // The same records in one call must add up without affecting each other: three of 100 and one
    // of 70 give 370.
    std::vector<Record> all;
    for (const Case& c : cases)
        all.push_back(c.record);
    EXPECT_EQ(dueSoonTotal(all, kDashboardNow), Money::fromMajor(370));
}

TEST(DashboardText, GreetingErrorsAndAmounts) {
    // The hours sit on the borders: 11 is still morning and 12 is afternoon. Only the first word
    // of the name is used, in the case it was given, and an empty name gets a general welcome.
    EXPECT_EQ(dashboardGreeting(11, QStringLiteral("Ana María López")), QStringLiteral("Buenos días, Ana."));
    EXPECT_EQ(dashboardGreeting(12, QStringLiteral("luis")), QStringLiteral("Buenas tardes, luis."));
    EXPECT_EQ(dashboardGreeting(19, QString()), QStringLiteral("Buenas noches, bienvenido."));

    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(OfflineError())),
              QStringLiteral("Sin conexión y aún no hay datos guardados para mostrar."));
    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(ApiError(401, "x"))),
              QStringLiteral("Tu sesión expiró. Vuelve a iniciar sesión."));
    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(ApiError(403, "x"))),
              QStringLiteral("Tu usuario no tiene permiso para ver estos datos."));
    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(ApiError(500, "caído"))),
              QStringLiteral("No se pudieron cargar los datos (HTTP 500: caído)."));
    // The common 404 line is not the dashboard's: its own wording covers every other status.
    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(ApiError(404, "Not Found"))),
              QStringLiteral("No se pudieron cargar los datos (HTTP 404: Not Found)."));
    // An error that is not from the API shows no detail, so its text "x" must not appear.
    EXPECT_EQ(dashboardErrorText(std::make_exception_ptr(std::runtime_error("x"))),
              QStringLiteral("No se pudieron cargar los datos."));

    // The half is rounded up, from 1,234,567.5 to 1,234,568.
    EXPECT_EQ(formatWholeMoney(1234567.5, QStringLiteral("Q")), QStringLiteral("Q 1,234,568"));
    EXPECT_EQ(formatWholeMoney(0, QStringLiteral("$")), QStringLiteral("$ 0"));
}

TEST(DashboardText, AgeOfSavedFigures) {
    const qint64 minute = 60'000;
    const qint64 saved = 1'000'000'000;
    struct Case {
        qint64 later;
        const char* shown;
    };
    // Ages are cut down to whole units, never rounded up: 59,999 ms is not yet a minute, and one
    // minute short of a day is still 23 h. One day and several days need different words.
    const Case cases[] = {
        {-5 * minute, "Guardados hace un momento"}, // the clock was set back
        {59'999, "Guardados hace un momento"},
        {minute, "Guardados hace 1 min"},
        {59 * minute, "Guardados hace 59 min"},
        {60 * minute, "Guardados hace 1 h"},
        {(24 * 60 - 1) * minute, "Guardados hace 23 h"},
        {24 * 60 * minute, "Guardados hace 1 día"},
        {3 * 24 * 60 * minute + 5, "Guardados hace 3 días"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(savedAgeText(saved, saved + c.later), QString::fromUtf8(c.shown)) << c.later;
}

TEST(DashboardReduce, SnapshotFormKeepsEveryFigure) {
    DashboardData d;
    d.salesToday = Money::fromMajor(1.5);
    d.salesWeek = Money::fromMajor(99);
    d.netProfitMTD = Money::fromMajor(-20.25);
    d.collectSoon = Money::fromMajor(3);
    d.trend = {{QStringLiteral("lun"), 4}};
    d.lowStock = {stockRow("Agua", 0, 2, 1)};
    // The figures go through JSON text and back, so anything the text form loses would show up
    // here. The negative profit covers the sign.
    const DashboardData back = DashboardData::fromJson(parseJson(toJsonText(d.toJson())).value());
    EXPECT_EQ(back.salesToday, Money::fromMajor(1.5));
    EXPECT_EQ(back.salesWeek, Money::fromMajor(99));
    EXPECT_EQ(back.netProfitMTD, Money::fromMajor(-20.25));
    EXPECT_EQ(back.collectSoon, Money::fromMajor(3));
    ASSERT_EQ(back.trend.size(), 1u);
    EXPECT_EQ(back.trend[0].label, QStringLiteral("lun"));
    ASSERT_EQ(back.lowStock.size(), 1u);
    EXPECT_EQ(back.lowStock[0].product(), QStringLiteral("Agua"));
    // A missing profit has to come back missing; read back as zero, it would look like a real
    // figure.
    DashboardData none;
    EXPECT_FALSE(DashboardData::fromJson(none.toJson()).netProfitMTD.has_value());
}

TEST(DashboardLoad, SendsOnlyTheReadsOfThePanelAndFailsOnlyWithoutTheWeek) {
    bool weekFails = false;
    QByteArray profitBody = R"({"data":{"net_profit":"123.45"}})";
    // The script holds both variables by reference, so changing them between loads changes the
    // answers without a new server.
    ScriptedServer server([&weekFails, &profitBody](const RecordedRequest& r) {
        const QByteArray t = r.target;
        // Only the sell read with order_by_date gets the week's data; any other sell read falls
        // through to the 500 at the end.
        if (t.startsWith("/connector/api/sell") && t.contains("order_by_date"))
            return weekFails ? ScriptedReply::json(403, R"({"message":"no"})")
                             : ScriptedReply::json(
                                   200, R"({"data":[{"id":1,"final_total":"10","transaction_date":")" +
                                            iso(localToday()).toUtf8() + R"( 08:00:00"}]})");
        if (t.startsWith("/connector/api/profit-loss-report"))
            return ScriptedReply::json(200, profitBody);
        return ScriptedReply::json(500, R"({"message":"falla"})"); // every other read fails on its own
    });
    TestClient client(server.origin());
    client.useTestOrigin();
    const Timings saved = timings();
    // Failed reads are retried, and most reads here fail, so the wait between tries is cut to 1
    // ms.
    timings().retryBackoffMs = 1;
    // The timings are shared by the whole test program. A destructor restores them even when a
    // load throws or the test returns early.
    struct Restore {
        Timings saved;
        ~Restore() { timings() = saved; }
    } restore{saved};

    // With both flags false neither the profit nor the due amounts are asked for. The stock report
    // answers 500, yet the load succeeds with an empty low-stock list.
    const DashboardData op = awaitTask(loadDashboard(false, false)());
    EXPECT_EQ(op.salesToday, Money::fromMajor(10));
    EXPECT_FALSE(op.netProfitMTD.has_value());
    EXPECT_TRUE(op.lowStock.empty());
    QStringList paths;
    // The query string is cut off, so reads of one path with different parameters count as one.
    for (const RecordedRequest& r : server.requests())
        paths.append(QString::fromUtf8(
            r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'))));
    paths.removeDuplicates(); // failed reads are retried
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/connector/api/product-stock-report", "/connector/api/sell"}));
    const QDate today = localToday();
    // The week is seven days including today, so it starts six days back. The order of the
    // requests is not fixed, hence the search through all of them.
    EXPECT_TRUE(
        std::any_of(server.requests().begin(), server.requests().end(), [&](const RecordedRequest& r) {
            return r.target ==
                   QByteArray("/connector/api/sell?start_date=" + iso(today.addDays(-6)).toUtf8() +
                              "&end_date=" + iso(today).toUtf8() + "&per_page=1000&order_by_date=asc");
        }));

    // Without this, the requests of the first load would mix with those checked below.
    server.clearRequests();
    const DashboardData mgr = awaitTask(loadDashboard(true, true)());
    EXPECT_EQ(mgr.netProfitMTD, Money::fromMajor(123.45));
    // The due amounts could not be read, and unlike the profit this figure falls back to zero.
    EXPECT_EQ(mgr.collectSoon, Money());
    bool askedDue = false, askedPurchases = false;
    for (const RecordedRequest& r : server.requests()) {
        askedDue |= r.target.contains(
            QByteArray("payment_status=due&start_date=" + iso(today.addDays(-365)).toUtf8()));
        askedPurchases |= r.target == "/connector/api/purchase?per_page=1000";
    }
    EXPECT_TRUE(askedDue);
    EXPECT_TRUE(askedPurchases);

    // A report that answers without a record is no figure, not a profit of zero.
    profitBody = R"({"message":"sin datos"})";
    EXPECT_FALSE(awaitTask(loadDashboard(true, true)()).netProfitMTD.has_value());

    // The profit read still answers, so the failure below can only come from the week's sales. The
    // status must arrive unchanged, since the dashboard chooses its error text by it.
    weekFails = true;
    try {
        awaitTask(loadDashboard(true, true)());
        ADD_FAILURE() << "the load should fail without the week's sales";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 403);
    }
}
