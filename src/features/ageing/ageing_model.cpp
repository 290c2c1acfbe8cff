/*
 * Works out how old unpaid documents are and who owes or is owed. The fetchers read sales or
 * purchases, turn them into an AgeingDocs and hand it on as JSON; fromJson restores it, and
 * computeAgeing then groups the open balances by contact and age bucket. When a read stops early,
 * the capped flag and optional cut date travel with the documents, and incompleteBuckets turns
 * them into the buckets that cannot be relied on as full sums.
 */
#include "features/ageing/ageing_model.h"

#include "features/contacts/contact_account.h"
#include "lib/api.h"
#include "lib/dates.h"
#include "lib/erp/purchases.h"
#include "lib/erp/sales.h"
#include "lib/erp/wire.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <string>

namespace vdr {

QueryKey ageingKey(AgeingTab tab) {
    return QueryKey{"ageing", tab == AgeingTab::Receivables ? "sells" : "purchases"};
}

json::value AgeingDocs::toJson() const {
    json::object out{{"docs", toJsonArray(docs)}, {"capped", capped}};
    // Left out when unset, so fromJson gives back an empty optional and not an empty date.
    if (cutFrom)
        out["cutFrom"] = vdr::toJson(*cutFrom);
    return out;
}

AgeingDocs AgeingDocs::fromJson(const json::value& value) {
    AgeingDocs out;
    out.docs = recordsOf<Record>(member(value, "docs"));
    const json::value* capped = member(value, "capped");
    out.capped = capped && capped->is_bool() && capped->get_bool();
    const json::value* cutFrom = member(value, "cutFrom");
    if (cutFrom && cutFrom->is_string())
        out.cutFrom = toQString(cutFrom->get_string());
    return out;
}

// Pages without a list are skipped. The first copy of an id wins, and documents without an id are
// all kept, since nothing shows them to be duplicates.
AgeingDocs collectAgeingDocs(const std::vector<json::value>& pages) {
    AgeingDocs out;
    QSet<qint64> seen;
    for (const json::value& page : pages) {
        const json::value* list = dataOf(page);
        if (!list || !list->is_array())
            continue;
        for (const json::value& doc : list->get_array()) {
            if (!doc.is_object() || !isRealSale(doc))
                continue;
            Record record(doc);
            // The reads do not overlap, but a server that ignores a filter must not count a debt twice.
            if (const auto id = record.id("id")) {
                if (seen.contains(*id))
                    continue;
                seen.insert(*id);
            }
            out.docs.push_back(std::move(record));
        }
    }
    return out;
}

void AgeingDocs::markCut(const QString& oldestRead) {
    // ISO dates sort as text, so plain string comparison finds the newer one: cuts at 2024-03-10
    // and 2024-05-02 leave 2024-05-02.
    capped = true;
    // Two cut reads: everything older than the newer of their last dates may be missing.
    if (!cutFrom || oldestRead.left(10) > *cutFrom)
        cutFrom = oldestRead.left(10);
}

std::array<bool, kAgeingBuckets> incompleteBuckets(const AgeingDocs& docs, const QDateTime& now) {
    std::array<bool, kAgeingBuckets> incomplete{};
    if (!docs.capped)
        return incomplete;
    // What was not read is older than the cut: that date's bucket and every older one.
    const int from = docs.cutFrom ? ageBucket(ageInDays(*docs.cutFrom, now)) : 0;
    for (int b = from; b < kAgeingBuckets; ++b)
        incomplete[size_t(b)] = true;
    return incomplete;
}

namespace {

QCoro::Task<json::value> readSells(SellQuery query) {
    co_return co_await api().get("connector/api/sell" + qs(query.toParams()));
}

// Counts the raw entries, before collectAgeingDocs drops any; counting afterwards could make a
// full page look like the last one.
size_t pageSize(const json::value& page) {
    const json::value* list = dataOf(page);
    return list && list->is_array() ? list->get_array().size() : 0;
}

// With pages sorted newest first, the last entry carries the oldest date read.
QString lastDateOf(const json::value& page) {
    const json::value* list = dataOf(page);
    if (!list || !list->is_array() || list->get_array().empty())
        return {};
    const json::value* date = member(list->get_array().back(), "transaction_date");
    return date && date->is_string() ? toQString(date->get_string()) : QString();
}

// Every sale still owed, whatever its age, read by payment state page by page, newest first.
// Only beyond kAgeingMaxPages pages of one state is the read cut (and said so).
QCoro::Task<json::value> fetchReceivables() {
    std::vector<json::value> pages;
    std::optional<QString> cutAt;
    for (const char* status : {"due", "partial"}) {
        for (int page = 1;; ++page) {
            SellQuery query;
            query.payment_status = QString::fromLatin1(status);
            query.per_page = kAgeingPageSize;
            query.page = page;
            query.order_by_date = QStringLiteral("desc");
            json::value answer = co_await readSells(query);
            // The size and last date are taken before the answer is moved into pages.
            const bool full = pageSize(answer) >= size_t(kAgeingPageSize);
            const QString last = lastDateOf(answer);
            pages.push_back(std::move(answer));
            if (!full)
                break;
            // A full page at the limit counts as a cut even if it happened to be the last, because
            // the next page is never asked for.
            if (page >= kAgeingMaxPages) {
                if (!cutAt || last > *cutAt)
                    cutAt = last;
                break;
            }
        }
    }
    AgeingDocs docs = collectAgeingDocs(pages);
    if (cutAt)
        docs.markCut(*cutAt);
    co_return docs.toJson();
}

QCoro::Task<json::value> fetchPayables() {
    PurchaseQuery query;
    query.per_page = kAgeingPageSize;
    const std::vector<Purchase> purchases = co_await listPurchases(query);
    AgeingDocs out;
    // Only one page is read, so a full one means there may be more. No cut date is set, and
    // incompleteBuckets then marks every bucket.
    out.capped = purchases.size() >= size_t(kAgeingPageSize);
    out.docs.assign(purchases.begin(), purchases.end());
    co_return out.toJson();
}

// The nested contact's id is preferred to contact_id. Documents with neither get 0 and so share
// one row.
qint64 contactOf(const Record& doc) {
    const json::value* contact = doc.get("contact");
    if (contact && contact->is_object())
        if (const auto id = idValue(contact->get_object().if_contains("id")))
            return *id;
    return doc.id("contact_id").value_or(0);
}

QString contactName(const Record& doc) {
    const json::value* contact = doc.get("contact");
    const json::value* name =
        contact && contact->is_object() ? contact->get_object().if_contains("name") : nullptr;
    if (name && name->is_string() && !name->get_string().empty())
        return toQString(name->get_string());
    return QStringLiteral("—");
}

} // namespace

QueryFn ageingFetcher(AgeingTab tab) {
    if (tab == AgeingTab::Receivables)
        return [] {
            return fetchReceivables();
        };
    return [] {
        return fetchPayables();
    };
}

// Counts whole days since the date's local midnight. At noon today, tomorrow's date is -12 hours
// away and gives -1. A date that cannot be read gives 0, which puts the document in the newest
// bucket.
qint64 ageInDays(const QString& transactionDate, const QDateTime& now) {
    const QDate date = QDate::fromString(transactionDate.left(10), Qt::ISODate);
    if (!date.isValid())
        return 0;
    const qint64 ms = now.toMSecsSinceEpoch() - QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
    // Rounded down also before zero: a date in the future has a negative age.
    return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
}

namespace {

// Ages by date for one moment: the local midnight of every date costs a time-zone lookup, so a
// date's midnight is taken from its distance to today's, and looked up only when a clock change
// between them could move the age by a day (the moment within two hours of a day's turn).
class AgeClock {
public:
    explicit AgeClock(const QDateTime& now)
        : m_now(now), m_today(now.date()), m_nowMs(now.toMSecsSinceEpoch()),
          m_todayMidnightMs(QDateTime(m_today, QTime(0, 0)).toMSecsSinceEpoch()) {}

    qint64 ageOf(std::string_view isoDate) const {
        const QDate date = QDate::fromString(toQString(isoDate), Qt::ISODate);
        if (!date.isValid())
            return 0;
        // Steps back from today's midnight in days of equal length. At 15:00 on 10 June, a date of
        // 8 June gives 2 days and 15 hours, so the age is 2.
        const qint64 estimate = m_nowMs - (m_todayMidnightMs - date.daysTo(m_today) * kDayMs);
        // C++ remainders keep the sign of the dividend; the second step makes them non-negative,
        // so -1 hour becomes 23 hours into the day. That lies within the margin and takes the
        // exact path.
        const qint64 intoDay = ((estimate % kDayMs) + kDayMs) % kDayMs;
        constexpr qint64 kMargin = 2 * 3600 * 1000;
        if (intoDay < kMargin || intoDay > kDayMs - kMargin)
            return ageInDays(toQString(isoDate), m_now);
        return estimate >= 0 ? estimate / kDayMs : -((-estimate + kDayMs - 1) / kDayMs);
    }

private:
    QDateTime m_now;
    QDate m_today;
    qint64 m_nowMs;
    qint64 m_todayMidnightMs;
};

} // namespace

// Upper limits are inclusive: 30 gives bucket 0, 31 gives 1, 90 gives 2 and 91 gives 3. Negative
// ages, from future dates, fall in bucket 0.
int ageBucket(qint64 ageDays) {
    if (ageDays <= 30)
        return 0;
    if (ageDays <= 60)
        return 1;
    if (ageDays <= 90)
        return 2;
    return 3;
}

AgeingResult computeAgeing(const std::vector<Record>& docs, const QDateTime& now) {
    AgeingResult result;
    // Maps a contact to an index into result.rows, not a pointer, because the vector may move its
    // rows as it grows.
    QHash<qint64, qsizetype> rowOf;
    // Many documents share a date: its midnight is worked out once.
    std::map<std::string, int, std::less<>> bucketOfDate;
    const AgeClock clock(now);
    for (const Record& doc : docs) {
        if (isPaid(doc) || isParkedSale(doc))
            continue;
        Money balance;
        try {
            balance = doc.money("final_total") - amountPaid(doc);
        } catch (const AmountOutOfRange&) {
            continue; // no real document holds such an amount; it must not sink the whole list
        }
        // Overpaid documents are skipped as well, so a credit on one never lowers the debt shown
        // for another.
        if (balance <= Money())
            continue;
        const json::value* when = doc.get("transaction_date");
        // This view points into the document's own JSON, which outlives the loop step. Dropping
        // the time part lets documents of one day share a cache entry; a missing date becomes an
        // empty key with age 0.
        const std::string_view date = when && when->is_string()
                                          ? std::string_view(when->get_string()).substr(0, 10)
                                          : std::string_view();
        // The transparent comparator allows a lookup by string_view; a std::string is built only
        // for a new date.
        auto cached = bucketOfDate.find(date);
        if (cached == bucketOfDate.end())
            cached = bucketOfDate.emplace(std::string(date), ageBucket(clock.ageOf(date))).first;
        const qint64 contact = contactOf(doc);
        auto row = rowOf.constFind(contact);
        if (row == rowOf.constEnd()) {
            // Taken before push_back, so the current size is the index of the row about to be
            // added. The name comes from the contact's first counted document.
            row = rowOf.insert(contact, qsizetype(result.rows.size()));
            result.rows.push_back({contact, contactName(doc), {}, {}});
        }
        CustomerAgeing& r = result.rows[size_t(*row)];
        // A document of 100 with 30 paid, dated 45 days ago, adds 70 to bucket 1 and to the row's
        // total.
        r.buckets[size_t(cached->second)] += balance;
        r.total += balance;
    }
    // Largest debt first; being stable, the sort leaves contacts with equal totals in the order
    // they were first met.
    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [](const CustomerAgeing& a, const CustomerAgeing& b) { return a.total > b.total; });
    for (const CustomerAgeing& r : result.rows)
        for (size_t b = 0; b < r.buckets.size(); ++b)
            result.bucketTotals[b] += r.buckets[b];
    for (const Money& t : result.bucketTotals)
        result.grandTotal += t;
    return result;
}

QString bucketHead(int bucket) {
    static const char* const heads[] = {"0–30", "31–60", "61–90", "90+"};
    // Out-of-range buckets are clamped: -1 reads "0–30" and 7 reads "90+". The en dash is outside
    // Latin-1, hence fromUtf8.
    return QString::fromUtf8(heads[std::clamp(bucket, 0, 3)]);
}

QString bucketLabel(int bucket) {
    return bucketHead(bucket) + QStringLiteral(" días");
}

QString ageingSubtitle(AgeingTab tab) {
    return tab == AgeingTab::Receivables ? QStringLiteral("Lo que te deben tus clientes.")
                                         : QStringLiteral("Lo que debes a tus proveedores.");
}

QString ageingContactHead(AgeingTab tab) {
    return tab == AgeingTab::Receivables ? QStringLiteral("Cliente") : QStringLiteral("Proveedor");
}

QString ageingCardTitle(AgeingTab tab) {
    return tab == AgeingTab::Receivables ? QStringLiteral("Por cliente") : QStringLiteral("Por proveedor");
}

QString ageingEmptyText(AgeingTab tab) {
    return tab == AgeingTab::Receivables ? QStringLiteral("Sin saldos por cobrar. ¡Todo cobrado!")
                                         : QStringLiteral("Sin saldos por pagar.");
}

QString ageingCappedText() {
    return QStringLiteral("Mostrando los primeros 2000 documentos.");
}

QString incompleteBucketText() {
    return QStringLiteral("Incompleto: faltan documentos antiguos");
}

} // namespace vdr
