/*
 * Computes calendar days and ranges from the local date of the client's clock, so a test clock
 * moves them too. The range functions replace an invalid reference day with today, do their
 * arithmetic on QDate and turn the two ends into text last, in range().
 */
#include "lib/dates.h"

#include "lib/clock.h"

namespace vdr {

namespace {
QDate orToday(QDate ref) {
    return ref.isValid() ? ref : localToday();
}
DateRange range(const QDate& start, const QDate& end) {
    return {iso(start), iso(end)};
}
} // namespace

QDate localToday() {
    return clock::now().toLocalTime().date();
}

QString iso(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString iso(const QDateTime& dateTime) {
    return iso(dateTime.toLocalTime().date());
}

QDateTime addDays(const QDateTime& dateTime, int n) {
    return dateTime.toLocalTime().addDays(n);
}

QString today() {
    return iso(localToday());
}

QString yesterday() {
    return iso(localToday().addDays(-1));
}

DateRange thisWeek(QDate ref) {
    ref = orToday(ref);
    const int index = ref.dayOfWeek() - 1; // Qt: Monday is 1, Sunday 7
    // For a Wednesday the index is 2, so the range starts two days back on Monday and ends on the
    // reference day, not on Sunday.
    return range(ref.addDays(-index), ref);
}

DateRange lastWeekSoFar(QDate ref) {
    ref = orToday(ref);
    const int index = ref.dayOfWeek() - 1;
    // The same weekdays one week earlier: Wednesday the 15th gives the 6th to the 8th.
    return range(ref.addDays(-index - 7), ref.addDays(-7));
}

DateRange monthToDate(QDate ref) {
    ref = orToday(ref);
    return range(QDate(ref.year(), ref.month(), 1), ref);
}

DateRange lastMonth(QDate ref) {
    ref = orToday(ref);
    const QDate firstOfThis(ref.year(), ref.month(), 1);
    // Stepping back from the first of the month settles both month length and year change:
    // 2026-01-10 gives 2025-12-31.
    const QDate end = firstOfThis.addDays(-1);
    return range(QDate(end.year(), end.month(), 1), end);
}

DateRange yearToDate(QDate ref) {
    ref = orToday(ref);
    return range(QDate(ref.year(), 1, 1), ref);
}

QString transactionTimestamp(const QDateTime& at) {
    const QDateTime t = (at.isValid() ? at : clock::now()).toLocalTime();
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace vdr
