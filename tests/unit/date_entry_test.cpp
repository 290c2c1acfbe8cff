/*
 * Runs typed text through the date parser and pins what it accepts: day first with slashes, or ISO
 * with dashes and padded parts.
 */
#include "lib/date_entry.h"

#include <gtest/gtest.h>

using namespace vdr;

TEST(DateEntry, ReadsTheTwoWrittenFormsAndNothingElse) {
    struct Case {
        const char* typed;
        QDate date;
    };
    const std::vector<Case> cases{
        {"05/12/2026", QDate(2026, 12, 5)},
        {"5/1/2026", QDate(2026, 1, 5)},
        {" 2026-12-05 ", QDate(2026, 12, 5)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"29/02/2026", {}}, // no such day
        {"31/04/2026", {}},
        {"12/13/2026", {}},
        {"2026-12-5", {}},
        {"05-12-2026", {}},
        {"5/12/26", {}},
        {"hoy", {}},
        {"", {}},
        {"٠٥/١٢/٢٠٢٦", {}}, // other digits
    };
    for (const Case& c : cases) {
        const auto parsed = parseDateEntry(QString::fromUtf8(c.typed));
        // An expected refusal is written as an empty QDate, and value_or turns a refusal into the
        // same invalid date.
        EXPECT_EQ(parsed.value_or(QDate()), c.date) << c.typed;
        // Catches an optional that holds an invalid date, which the comparison above would let
        // through.
        EXPECT_EQ(parsed.has_value(), c.date.isValid()) << c.typed;
    }
    EXPECT_EQ(dateEntryText(QDate(2026, 1, 5)), QStringLiteral("05/01/2026"));
}
