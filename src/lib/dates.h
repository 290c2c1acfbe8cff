#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace vdr {

// A calendar range of local dates, both ends inclusive, as YYYY-MM-DD texts.
struct DateRange {
    QString start;
    QString end;
    bool operator==(const DateRange&) const = default;
};

// YYYY-MM-DD of a local date.
QString iso(const QDate& date);
QString iso(const QDateTime& dateTime);
// n calendar days later (earlier when negative), same local time of day, also across clock changes.
QDateTime addDays(const QDateTime& dateTime, int n);
QString today();
QString yesterday();

// Weeks start on Monday. Each takes the reference day, today by default.
DateRange thisWeek(QDate ref = {});
DateRange lastWeekSoFar(QDate ref = {});
DateRange monthToDate(QDate ref = {});
DateRange lastMonth(QDate ref = {});
DateRange yearToDate(QDate ref = {});

// YYYY-MM-DD HH:MM:SS of the local date and time, sent with every new transaction.
QString transactionTimestamp(const QDateTime& at = {});

// Today's local date by the client's clock.
QDate localToday();

} // namespace vdr
