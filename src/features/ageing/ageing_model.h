#pragma once

// Receivables and payables by age, apart from the screen: the reads, the four age buckets per
// contact and their totals.

#include "lib/erp/record.h"
#include "lib/query/query_client.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

namespace vdr {

enum class AgeingTab { Receivables, Payables };

inline constexpr int kAgeingPageSize = 2000;
inline constexpr int kAgeingWindowDays = 365;
inline constexpr int kAgeingBuckets = 4;
inline constexpr qint64 kDayMs = 86400000;

QueryKey ageingKey(AgeingTab tab);

// What one load of a tab gives: the documents to age, and whether a read came back full (the
// server may hold more than were read).
struct AgeingDocs {
    std::vector<Record> docs;
    bool capped = false;

    json::value toJson() const;
    static AgeingDocs fromJson(const json::value& value);
};

// Receivables: the sales of the last year, plus the older sales still due or partly paid, so an
// old debt is not lost by leaving the window. Payables: the purchases. Quotations are dropped.
QueryFn ageingFetcher(AgeingTab tab);
// The same from given reads (a page of raw server records each), for tests and benchmarks.
AgeingDocs collectAgeingDocs(const std::vector<json::value>& pages);

struct CustomerAgeing {
    qint64 contactId = 0;
    QString name; // of the first document seen for the contact, or "—"
    std::array<Money, kAgeingBuckets> buckets{};
    Money total;
};

struct AgeingResult {
    std::vector<CustomerAgeing> rows; // largest total first; ties in order of first appearance
    std::array<Money, kAgeingBuckets> bucketTotals{};
    Money grandTotal;
};

// Whole days from local midnight of the date (its first ten characters) to `now`, rounded down.
qint64 ageInDays(const QString& transactionDate, const QDateTime& now);
// 0: up to 30 days (also dates in the future), 1: 31–60, 2: 61–90, 3: 91 and more.
int ageBucket(qint64 ageDays);

// Parked sales (drafts, suspended) and settled documents are not debts; what was paid (the
// payment lines that are not returns, on sales and purchases alike) is subtracted.
AgeingResult computeAgeing(const std::vector<Record>& docs, const QDateTime& now);

// "0–30 días" … "90+ días"
QString bucketLabel(int bucket);
// "0–30" … "90+"
QString bucketHead(int bucket);
QString ageingSubtitle(AgeingTab tab);
// "Cliente" / "Proveedor"
QString ageingContactHead(AgeingTab tab);
// "Por cliente" / "Por proveedor"
QString ageingCardTitle(AgeingTab tab);
QString ageingEmptyText(AgeingTab tab);
QString ageingCappedText();

} // namespace vdr
