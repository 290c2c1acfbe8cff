/*
 * Checks the profit and loss report from its period to its printed page, and the form that edits a
 * branch. A preset and a day give a date range, which goes into the query key and the saved copy.
 * The server's JSON becomes figures in cents, and from those come the chart bars, the breakdown
 * rows, the CSV and the printout. The branch tests turn a detail into form text, edit it, and
 * build the body to save from the form before and after.
 */
#include "features/reports/profit_loss_model.h"
#include "features/settings/branch_form.h"
#include "lib/json_util.h"
#include "lib/print.h"
#include "lib/print_profit_loss.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

// A day in mid-week and mid-month makes the presets start on different dates; the Monday of its
// week is the 14th.
const QDate kWednesday(2026, 12, 16);

// The text must be valid JSON, since the parse result is dereferenced directly.
ProfitLoss report(const char* text) {
    return ProfitLoss(*parseJson(text));
}

} // namespace

TEST(ProfitLossPeriod, EachPresetGivesItsDatesAndAKeyThatCarriesThem) {
    const SnapshotOwner owner{QStringLiteral("demo"), QStringLiteral("http://erp"), std::nullopt};
    struct Case {
        ReportPreset preset;
        const char* scope;
        const char* start;
        const char* end;
    };
    // Running periods end today, not at the end of the week, month or year, while last month is
    // taken whole. The week starts on Monday.
    for (const Case& c : {Case{ReportPreset::Today, "pl-today", "2026-12-16", "2026-12-16"},
                          Case{ReportPreset::Week, "pl-week", "2026-12-14", "2026-12-16"},
                          Case{ReportPreset::Month, "pl-month", "2026-12-01", "2026-12-16"},
                          Case{ReportPreset::LastMonth, "pl-lastMonth", "2026-11-01", "2026-11-30"},
                          Case{ReportPreset::Year, "pl-year", "2026-01-01", "2026-12-16"}}) {
        const DateRange range = presetRange(c.preset, kWednesday);
        EXPECT_EQ(range, (DateRange{c.start, c.end})) << c.scope;
        EXPECT_EQ(profitLossScope(c.preset), QString::fromLatin1(c.scope));
        const QueryKey expected{c.scope, "demo", "http://erp", c.start, c.end};
        EXPECT_EQ(profitLossKey(c.preset, range, owner), expected) << c.scope;
    }
    // The same preset on another day is another entry: yesterday's "Hoy" is never today's.
    const QueryKey today =
        profitLossKey(ReportPreset::Today, presetRange(ReportPreset::Today, kWednesday), owner);
    const QueryKey yesterday =
        profitLossKey(ReportPreset::Today, presetRange(ReportPreset::Today, kWednesday.addDays(-1)), owner);
    EXPECT_NE(today, yesterday);
    // Another business's figures are another entry too.
    const SnapshotOwner other{QStringLiteral("otro"), QStringLiteral("http://erp"), std::nullopt};
    EXPECT_NE(today, profitLossKey(ReportPreset::Today, presetRange(ReportPreset::Today, kWednesday), other));
    // In January the last month falls in the year before.
    EXPECT_EQ(presetRange(ReportPreset::LastMonth, QDate(2026, 1, 10)),
              (DateRange{"2025-12-01", "2025-12-31"}));
}

// The range is saved beside the report, since a report may have no dates of its own. For a bare
// report they come from start_date and end_date, with the time part cut off; with neither, there
// is no result.
TEST(ProfitLossPeriod, SavedCopiesKeepTheirOwnDates) {
    const ProfitLossSnapshot saved{{"2026-12-15", "2026-12-15"}, *parseJson(R"({"total_sell":"10"})")};
    const auto back = ProfitLossSnapshot::fromJson(saved.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->range, saved.range);
    EXPECT_EQ(back->report, saved.report);
    // A bare report (an older copy) is dated by its own members, or not shown at all.
    const auto bare = ProfitLossSnapshot::fromJson(
        *parseJson(R"({"start_date":"2026-11-01 00:00:00","end_date":"2026-11-30","total_sell":"1"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->range, (DateRange{"2026-11-01", "2026-11-30"}));
    EXPECT_FALSE(ProfitLossSnapshot::fromJson(*parseJson(R"({"total_sell":"1"})")));
    EXPECT_FALSE(ProfitLossSnapshot::fromJson(json::value("x")));
}

TEST(ProfitLossFigures, CostOfSalesIsSalesLessGrossAndNeverNegative) {
    struct Case {
        const char* body;
        qint64 costCents;
    };
    // 1000.00 - 400.00 is 60000 cents, while 100 - 150 would be negative and stops at 0. 0.30 -
    // 0.10 gives exactly 20, with no binary rounding error, and a missing amount counts as zero.
    for (const Case& c : {Case{R"({"total_sell":"1000.00","gross_profit":"400.00"})", 60000},
                          Case{R"({"total_sell":"100","gross_profit":"150"})", 0},
                          Case{R"({"total_sell":"0.30","gross_profit":"0.10"})", 20}, Case{R"({})", 0},
                          Case{R"({"total_sell":"250.5000"})", 25050}}) {
        EXPECT_EQ(profitLossFigures(report(c.body)).costOfSales.cents(), c.costCents) << c.body;
    }
    // 1e20 is more than 64-bit cents can hold, so it must throw rather than wrap round to a wrong
    // figure.
    EXPECT_THROW(profitLossFigures(report(R"({"total_sell":"1e20"})")), AmountOutOfRange);
}

// A half goes away from zero: -10.50 becomes -11, while 99.49 becomes 99. The tooltip shows the
// rounded value, but rows and CSV keep the cents. The CSV amount has no thousands comma, which
// would split the field.
TEST(ProfitLossFigures, ChartRoundsToWholeUnitsAndTheBreakdownKeepsTheServersAmounts) {
    const ProfitLossFigures f = profitLossFigures(report(R"({"total_sell":"1234.56","gross_profit":"234.50",
        "total_expense":"99.49","net_profit":"-10.50","total_sell_discount":"5","opening_stock":"7",
        "closing_stock":"8","total_purchase":"300","total_sell_return":"2"})"));
    const std::vector<ChartBar> bars = profitLossBars(f);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].label, QStringLiteral("Ventas"));
    EXPECT_EQ(bars[0].whole, 1235);
    EXPECT_EQ(bars[1].whole, 1000); // 1234.56 − 234.50 = 1000.06
    EXPECT_EQ(bars[2].whole, 99);
    EXPECT_EQ(bars[3].whole, -11);
    EXPECT_EQ(barTooltip(bars[0], QStringLiteral("Q")), QStringLiteral("Ventas: Q 1,235.00"));

    const std::vector<BreakdownRow> rows = profitLossBreakdown(f);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().label, QStringLiteral("= Ganancia neta"));
    EXPECT_EQ(rows.back().amount.cents(), -1050); // not recomputed from the other lines
    const QByteArray csv = profitLossCsv(rows);
    EXPECT_TRUE(csv.contains("Ventas,1234.56")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("-10.50")) << csv.toStdString();
}

TEST(ProfitLossPrint, FitsBothPapersWithPlainSigns) {
    ProfitLossPrintData data;
    data.businessName = QStringLiteral("La Ceiba");
    data.periodLabel = QStringLiteral("Mes pasado");
    data.start = QStringLiteral("2026-11-01");
    data.end = QStringLiteral("2026-11-30");
    data.printedAt = QStringLiteral("2026-12-16 10:00");
    data.currency = QStringLiteral("Q");
    // The large sales figure tests the width and the negative net profit tests the sign. U+2212,
    // looked for below, is the typographic minus, found neither in ASCII nor in code page 850.
    for (const BreakdownRow& r :
         profitLossBreakdown(profitLossFigures(report(R"({"total_sell":"123456.78","net_profit":"-5"})"))))
        data.lines.push_back({r.label, r.amount, r.style == BreakdownStyle::Bold});
    for (int w : {32, 48}) {
        const QString text = profitLossText(data, w);
        for (const QString& line : text.split(QLatin1Char('\n')))
            EXPECT_LE(textLength(line), w) << line.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("ESTADO DE RESULTADOS")));
        EXPECT_TRUE(text.contains(QStringLiteral("2026-11-01 al 2026-11-30")));
        EXPECT_TRUE(text.contains(QStringLiteral("Q 123456.78")));
        EXPECT_FALSE(text.contains(QChar(0x2212)));
    }
}

TEST(BranchForm, SavingSendsWhatIsShownAndWhatWasNotTouched) {
    const LocationDetail detail(*parseJson(R"({"id":3,"name":"Centro","mobile":5555,"email":"c@x.gt",
        "city":null,"invoice_scheme_id":4,"invoice_layout_id":0,"fel_enabled":1})"));
    // The form holds text: the number 5555 becomes a string, and a null city and a layout id of 0
    // both become empty.
    const BranchForm before = branchFormFrom(detail);
    EXPECT_EQ(before, (BranchForm{"Centro", "5555", "c@x.gt", "", "", "4", ""}));

    struct Case {
        const char* what;
        std::function<void(BranchForm&)> edit;
        const char* body;
    };
    // Ids go back as numbers, with null for an empty choice. A text that was empty and stays so,
    // like city, is left out, but one that the user emptied is sent as an empty string.
    // Surrounding blanks are trimmed.
    const std::vector<Case> cases{
        {"untouched", [](BranchForm&) {},
         R"({"name":"Centro","mobile":"5555","email":"c@x.gt","invoice_scheme_id":4,"invoice_layout_id":null})"},
        {"renamed with blanks", [](BranchForm& f) { f.name = "  Zona 1 "; },
         R"({"name":"Zona 1","mobile":"5555","email":"c@x.gt","invoice_scheme_id":4,"invoice_layout_id":null})"},
        {"phone emptied", [](BranchForm& f) { f.mobile = "  "; },
         R"({"name":"Centro","mobile":"","email":"c@x.gt","invoice_scheme_id":4,"invoice_layout_id":null})"},
        {"city given, scheme cleared",
         [](BranchForm& f) {
             f.city = "Cobán";
             f.scheme.clear();
             f.layout = "2";
         },
         R"({"name":"Centro","mobile":"5555","email":"c@x.gt","city":"Cobán","invoice_scheme_id":null,"invoice_layout_id":2})"},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so the edits do not pile up and before stays the state to
        // compare with.
        BranchForm shown = before;
        c.edit(shown);
        EXPECT_EQ(json::value(branchSaveBody(before, shown).toJson()), *parseJson(c.body)) << c.what;
    }
}

// A name made of blanks counts as missing, and a false first argument forbids saving even with a
// good name.
TEST(BranchForm, SaveNeedsTheDetailAndANameAndListsTheBranchsOwnFormat) {
    EXPECT_FALSE(canSaveBranch(false, BranchForm{"Centro"}));
    EXPECT_FALSE(canSaveBranch(true, BranchForm{"   "}));
    EXPECT_TRUE(canSaveBranch(true, BranchForm{"Centro"}));

    const std::vector<FormatChoice> listed{{"1", "Facturas"}};
    EXPECT_EQ(formatChoices(listed, "1").size(), 1u);
    EXPECT_EQ(formatChoices(listed, "").size(), 1u);
    // Format 9 is not listed but is the branch's current one, so it is added at the end and the
    // form can still show it. An empty choice or a listed one adds nothing.
    const std::vector<FormatChoice> kept = formatChoices(listed, "9");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].value, QStringLiteral("9"));
}
