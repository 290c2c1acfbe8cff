/*
 * Checks date ranges, day arithmetic and clock-based texts against fixed days. The calendar
 * helpers take their day as an argument, while today(), yesterday() and the timestamp without an
 * argument read a replaceable clock, which the last test freezes.
 */
#include "lib/clock.h"
#include "lib/dates.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vdr;

TEST(Dates, RangesFollowTheLocalCalendarWithMondayWeeks) {
    const QDate sunday(2024, 3, 17), monday(2024, 3, 18);
    EXPECT_EQ(thisWeek(sunday), (DateRange{"2024-03-11", "2024-03-17"}));
    EXPECT_EQ(thisWeek(monday), (DateRange{"2024-03-18", "2024-03-18"}));
    // Wednesday the 20th gives last week's Monday to Wednesday, not the whole week.
    EXPECT_EQ(lastWeekSoFar(QDate(2024, 3, 20)), (DateRange{"2024-03-11", "2024-03-13"}));
    EXPECT_EQ(monthToDate(QDate(2024, 3, 15)), (DateRange{"2024-03-01", "2024-03-15"}));
    EXPECT_EQ(lastMonth(QDate(2024, 3, 15)), (DateRange{"2024-02-01", "2024-02-29"}));
    EXPECT_EQ(lastMonth(QDate(2024, 1, 10)), (DateRange{"2023-12-01", "2023-12-31"}));
    EXPECT_EQ(yearToDate(QDate(2024, 3, 15)), (DateRange{"2024-01-01", "2024-03-15"}));
    // A year below 1000 is not padded to four digits.
    EXPECT_EQ(iso(QDate(987, 1, 2)), QStringLiteral("987-01-02"));
}

TEST(Dates, AddDaysKeepsTheTimeOfDayAcrossClockChanges) {
    // Runs in a zone with daylight saving so the change is really crossed.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    // The C library rereads TZ here; setting the variable alone need not change local time.
    tzset();
    const QDateTime before(QDate(2024, 3, 9), QTime(10, 30));
    const QDateTime after = addDays(before, 1);
    EXPECT_EQ(after.date(), QDate(2024, 3, 10));
    EXPECT_EQ(after.time(), QTime(10, 30));
    // Nine days back reach 29 February, 29 more 31 January, and the last two 29 January.
    EXPECT_EQ(addDays(before, -40).date(), QDate(2024, 1, 29));
    qputenv("TZ", previous);
    tzset();
}

TEST(Dates, TodayAndTimestampsUseTheClientClock) {
    // Two seconds before the new year, so a reading in another zone could land in another year.
    const QDateTime fixed(QDate(2024, 12, 31), QTime(23, 59, 58));
    clock::setForTesting([ms = fixed.toMSecsSinceEpoch()] { return ms; });
    EXPECT_EQ(today(), QStringLiteral("2024-12-31"));
    EXPECT_EQ(yesterday(), QStringLiteral("2024-12-30"));
    EXPECT_EQ(transactionTimestamp(), QStringLiteral("2024-12-31 23:59:58"));
    EXPECT_EQ(transactionTimestamp(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("2024-01-02 03:04:05"));
    clock::setForTesting({});
}
