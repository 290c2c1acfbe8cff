/*
 * Checks how open documents are aged, reduced by their payments and summed per contact, and how a
 * read that was cut short reports the buckets it cannot vouch for. The helpers build documents as
 * JSON records dated relative to one fixed instant, so the bucket edges do not move with the day
 * the tests run. The last test feeds raw pages through the collector instead, and takes its dates
 * from the local today.
 */
#include "features/ageing/ageing_model.h"
#include "lib/dates.h"

#include <gtest/gtest.h>

using namespace vdr;

namespace {

// Mid-afternoon, later than the 10:00 that daysAgo writes, while ages are expected in whole
// calendar days: daysAgo(30) is 2024-05-16 10:00:00 and has age 30, not 30 and a half.
const QDateTime kNow(QDate(2024, 6, 15), QTime(14, 30));

// A negative n gives a date ahead of kNow: daysAgo(-3) is 2024-06-18 10:00:00.
QString daysAgo(int n) {
    return iso(kNow.date().addDays(-n)) + QStringLiteral(" 10:00:00");
}

// The keys set here are written after `extra` is taken over, so they win over the same keys in it.
// Without a contact no "contact" key is written at all, which leaves room for a bare contact_id in
// `extra`. The total is a JSON value because amounts are tested both as numbers and as strings.
Record doc(qint64 id, std::optional<qint64> contact, const QString& date, json::value total,
           json::object extra = {}) {
    json::object o = std::move(extra);
    o["id"] = id;
    o["transaction_date"] = date.toStdString();
    o["final_total"] = std::move(total);
    if (contact)
        o["contact"] = json::object{{"id", *contact}, {"name", "C" + std::to_string(*contact)}};
    return Record(o);
}

// Each pair is an amount and whether it is a return line; the flag is written as 1 or 0, not as a
// JSON boolean.
json::array lines(std::initializer_list<std::pair<double, bool>> amounts) {
    json::array out;
    for (const auto& [amount, isReturn] : amounts)
        out.push_back(json::object{{"amount", amount}, {"is_return", isReturn ? 1 : 0}});
    return out;
}

} // namespace

TEST(AgeingBuckets, AgeOfADateFallsInItsBucket) {
    struct Case {
        QString date;
        qint64 age;
        int bucket;
    };
    // The upper edge belongs to the younger bucket: 30 is still bucket 0 and 31 opens bucket 1.
    // Anything past 90 shares bucket 3, and a negative age counts as not yet aged.
    const Case cases[] = {
        {daysAgo(0), 0, 0},
        {daysAgo(30), 30, 0},
        {daysAgo(31), 31, 1},
        {daysAgo(60), 60, 1},
        {daysAgo(61), 61, 2},
        {daysAgo(90), 90, 2},
        {daysAgo(91), 91, 3},
        {daysAgo(400), 400, 3},
        {daysAgo(-3), -3, 0},                 // dated ahead
        {QStringLiteral("2024-06-15"), 0, 0}, // a date without its time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toStdString());
        EXPECT_EQ(ageInDays(c.date, kNow), c.age);
        EXPECT_EQ(ageBucket(c.age), c.bucket);
    }
    // Just before midnight the day has not turned yet.
    EXPECT_EQ(ageInDays(QStringLiteral("2024-06-14"), QDateTime(QDate(2024, 6, 14), QTime(23, 59, 59))), 0);
}

TEST(AgeingBuckets, BalancesLandInTheirContactsRowWithPaymentsSubtracted) {
    // Document 1 is expected to owe 100 - 40 = 60: the return line of 10 neither lowers the
    // balance to 50 nor raises it to 70. Document 7 leaves 0.00005, less than a cent, and makes no
    // row.
    const std::vector<Record> docs = {
        doc(1, 7, daysAgo(5), 100, {{"payment_lines", lines({{40, false}, {10, true}})}}), // owes 60
        doc(2, 7, daysAgo(45), "50.25"),
        doc(3, 8, daysAgo(95), 200, {{"payment_status", "partial"}, {"payment_lines", lines({{80, false}})}}),
        doc(4, 8, daysAgo(70), 30, {{"payment_status", "paid"}}),                      // paid: skipped
        doc(5, 9, daysAgo(1), 500, {{"status", "draft"}}),                             // parked, not a debt
        doc(6, 9, daysAgo(1), 500, {{"is_suspend", "1"}}),                             // suspended: the same
        doc(7, 10, daysAgo(2), "10.00005", {{"payment_lines", lines({{10, false}})}}), // settled
    };
    const AgeingResult r = computeAgeing(docs, kNow);
    // Contacts 9 and 10 get no row, as nothing of theirs counts as owed.
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].contactId, 8); // 120 before 110.25
    EXPECT_EQ(r.rows[0].buckets[3], Money::fromCents(12000));
    EXPECT_EQ(r.rows[1].contactId, 7);
    EXPECT_EQ(r.rows[1].name, QStringLiteral("C7"));
    EXPECT_EQ(r.rows[1].buckets[0], Money::fromCents(6000));
    EXPECT_EQ(r.rows[1].buckets[1], Money::fromCents(5025));
    EXPECT_EQ(r.rows[1].total, Money::fromCents(11025));
    EXPECT_EQ(r.bucketTotals[0], Money::fromCents(6000));
    // The paid document 4 is 70 days old and would have put 30 here.
    EXPECT_EQ(r.bucketTotals[2], Money());
    // 120 for contact 8 plus 60 + 50.25 for contact 7 makes 230.25.
    EXPECT_EQ(r.grandTotal, Money::fromCents(23025));
}

TEST(AgeingBuckets, PartlyPaidPurchaseCountsOnlyWhatIsStillOwed) {
    // A purchase carries payment lines like a sale; a partial payment lowers the payable.
    const AgeingResult r =
        computeAgeing({doc(1, 3, daysAgo(10), 100,
                           {{"payment_status", "partial"}, {"payment_lines", lines({{25, false}})}})},
                      kNow);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].total, Money::fromCents(7500));
}

TEST(AgeingBuckets, TiesKeepFirstAppearanceAndDocumentsWithoutContactShareOneRow) {
    json::object byCode{{"contact_id", 44}};
    const std::vector<Record> docs = {
        doc(1, std::nullopt, daysAgo(1), 5),
        doc(2, 21, daysAgo(1), 50),
        doc(3, 20, daysAgo(1), 50),
        doc(4, std::nullopt, daysAgo(3), 7),
        doc(5, std::nullopt, daysAgo(3), 1, byCode),
    };
    const AgeingResult r = computeAgeing(docs, kNow);
    // Rows run from the largest total down: 50, 50, 12, 1. Contact 21 stands before 20 because its
    // document came first, not because of its id.
    ASSERT_EQ(r.rows.size(), 4u);
    EXPECT_EQ(r.rows[0].contactId, 21);
    EXPECT_EQ(r.rows[1].contactId, 20);
    EXPECT_EQ(r.rows[2].contactId, 0);
    EXPECT_EQ(r.rows[2].name, QStringLiteral("—"));
    // Documents 1 and 4 have neither contact nor contact_id, so their 5 and 7 add up under id 0.
    EXPECT_EQ(r.rows[2].total, Money::fromCents(1200));
    EXPECT_EQ(r.rows[3].contactId, 44); // the sale's own contact_id when it carries no contact
}

TEST(AgeingReads, QuotationsAreDroppedRepeatsCountOnceAndACutSaysWhichBucketsAreShort) {
    json::array full;
    for (int i = 0; i < kAgeingPageSize; ++i)
        full.push_back(json::object{{"id", i + 1}, {"final_total", 1}});
    // This entry comes on top of the full page, so the first answer holds one more than
    // kAgeingPageSize and the quotation is the one to go.
    full.push_back(json::object{{"id", 9000}, {"final_total", 1}, {"is_quotation", "1"}});
    const json::value older =
        json::object{{"data", json::array{json::object{{"id", 1}, {"final_total", 1}},
                                          json::object{{"id", 9001}, {"final_total", 1}}}}};
    AgeingDocs got = collectAgeingDocs({json::object{{"data", full}}, older});
    // A full page is no cut by itself: the reader goes on to the next one.
    EXPECT_FALSE(got.capped);
    // The older page repeats id 1 and adds 9001, so the count grows by one, not two.
    EXPECT_EQ(got.docs.size(), size_t(kAgeingPageSize) + 1);
    EXPECT_EQ(got.docs.back().id("id"), 9001);
    const QDateTime now(localToday(), QTime(12, 0));
    EXPECT_EQ(incompleteBuckets(got, now), (std::array<bool, 4>{false, false, false, false}));

    // Two cut reads: the newer of their last dates bounds what is known to be complete.
    got.markCut(iso(localToday().addDays(-70)) + QStringLiteral(" 08:00:00"));
    got.markCut(iso(localToday().addDays(-40)) + QStringLiteral(" 08:00:00"));
    // The flag and the cut date must survive being stored as JSON, since the buckets are judged
    // from the copy read back.
    const AgeingDocs back = AgeingDocs::fromJson(got.toJson());
    EXPECT_TRUE(back.capped);
    EXPECT_EQ(back.cutFrom, iso(localToday().addDays(-40)));
    // The cut lies 40 days back, inside bucket 1 (31 to 60 days). That bucket may lack its older
    // part and those behind it may lack anything, while 0 to 30 days was read in full.
    EXPECT_EQ(incompleteBuckets(back, now), (std::array<bool, 4>{false, true, true, true}));
}
