#pragma once

// Receivables and payables by age, apart from the screen: the reads, the four age buckets per
// contact and their totals.

#include "lib/erp/record.h"
#include "lib/query/query_client.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace vdr {

enum class AgeingTab { Receivables, Payables };

inline constexpr int kAgeingPageSize = 2000;
// Pages read per payment state before the receivables read stops and says it was cut.
inline constexpr int kAgeingMaxPages = 25;
inline constexpr int kAgeingWindowDays = 365;
inline constexpr int kAgeingBuckets = 4;
inline constexpr qint64 kDayMs = 86400000;

QueryKey ageingKey(AgeingTab tab);

// What one load of a tab gives: the documents to age, and whether the read was cut (the server
// may hold more than were read); when it was cut after a date, the documents from then on were read.
struct AgeingDocs {
    std::vector<Record> docs;
    bool capped = false;
    std::optional<QString> cutFrom; // YYYY-MM-DD: older documents may be missing

    void markCut(const QString& oldestRead);

    json::value toJson() const;
    static AgeingDocs fromJson(const json::value& value);
};

// Receivables: every sale still due or partly paid, whatever its age, paged through so each bucket
// holds all the server holds. Payables: the purchases. Quotations are dropped.
QueryFn ageingFetcher(AgeingTab tab);
// The documents of given reads (a page of raw server records each), each once.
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
// The buckets a cut read may have left short: the cut date's bucket and the older ones.
std::array<bool, kAgeingBuckets> incompleteBuckets(const AgeingDocs& docs, const QDateTime& now);
// "Incompleto"
QString incompleteBucketText();

} // namespace vdr
