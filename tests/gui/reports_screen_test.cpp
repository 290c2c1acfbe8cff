/*
 * Checks the profit and loss screen against a scripted server: its figures, period changes, saved
 * copy, errors and printing. Each test scripts the report answer before opening the screen, since
 * opening it starts the read. A later answer for the same path takes over from the earlier one,
 * which is how a test moves from failure to success or from online to offline. Dates come from a
 * replaceable clock, so one test can save a report on one day and reopen it on the next.
 */
#include "components/ui/button.h"
#include "components/ui/chip.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/key_value_row.h"
#include "components/ui/page_header.h"
#include "components/ui/segmented_control.h"
#include "components/ui/theme.h"
#include "features/reports/profit_loss_chart.h"
#include "features/reports/profit_loss_query.h"
#include "features/reports/reports_screen.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/query/query_client.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QTest>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr char kReport[] = "/connector/api/profit-loss-report";

// The three amounts go in as JSON strings, not numbers. Expenses and purchases are fixed at 50 and
// 10, so a test varies only the figures it checks.
QByteArray reportBody(const char* sales, const char* gross, const char* net) {
    return QByteArray(R"({"data":{"total_sell":")") + sales + R"(","gross_profit":")" + gross +
           R"(","net_profit":")" + net + R"(","total_expense":"50","total_purchase":"10"}})";
}

// Serves both to script an answer for one period and to check a sent request, so start_date must
// come first in the query, followed by end_date.
QByteArray periodPrefix(const DateRange& range) {
    return QByteArray(kReport) + "?start_date=" + range.start.toUtf8() + "&end_date=" + range.end.toUtf8();
}

struct ReportsScreenTest : ScreenTest {
    // Puts the real clock back even when a test stops early, so a faked day cannot leak into the
    // next test.
    void TearDown() override {
        ScreenTest::TearDown();
        clock::setForTesting({});
    }
    ReportsScreen& open() { return show(std::make_unique<ReportsScreen>()); }
    static QString valueStyle(ui::FigureCard* card) {
        return card->findChild<QLabel*>(QStringLiteral("figureValue"))->styleSheet();
    }
    // The ASSERT leaves only this helper; it keeps a missing segment from being clicked through a
    // null pointer.
    static void press(ReportsScreen& screen, const char* preset) {
        QAbstractButton* segment = named(&screen, QString::fromUtf8(preset));
        ASSERT_NE(segment, nullptr) << preset;
        segment->click();
    }
};

} // namespace

TEST_F(ReportsScreenTest, OpensOnTheMonthWithItsFiguresChartAndBreakdown) {
    answer("GET", kReport, 200, reportBody("1234.56", "234.50", "-10.50"));
    ReportsScreen& screen = open();
    const DateRange month = monthToDate();
    EXPECT_EQ(screen.presets()->currentText(), QStringLiteral("Mes"));
    EXPECT_EQ(screen.header()->subtitle(), profitLossSubtitle(month));
    // Checked before any waiting, while the answer has not yet been handled, so the cards and the
    // chart must still be loading.
    EXPECT_TRUE(screen.figureCard(0)->isLoading());
    EXPECT_TRUE(screen.chartLoading());

    VDR_WAIT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 1,234.56"));
    EXPECT_FALSE(screen.chartLoading());
    EXPECT_EQ(screen.figureCard(1)->value(), QStringLiteral("Q 234.50"));
    // This figure is not in the answer: it is sales less gross profit, 1234.56 - 234.50 = 1000.06.
    EXPECT_EQ(screen.figureCard(2)->value(), QStringLiteral("Q 1,000.06"));
    EXPECT_EQ(screen.figureCard(3)->value(), QStringLiteral("Q -10.50"));
    // A loss is red on its card; the breakdown's last line keeps the accent colour.
    EXPECT_TRUE(valueStyle(screen.figureCard(3)).contains(ui::css(ui::palette::dangerText)));
    EXPECT_TRUE(
        screen.breakdownRows().back()->valueLabel()->styleSheet().contains(ui::css(ui::palette::accent)));
    EXPECT_EQ(screen.breakdownRows().back()->value(), QStringLiteral("Q -10.50"));
    // The chart rounds to whole units, so 1234.56 reads as 1,235.00 here while the card keeps its
    // cents.
    EXPECT_EQ(screen.chart()->tooltipFor(0), QStringLiteral("Ventas: Q 1,235.00"));
    EXPECT_FALSE(screen.cachedBadge()->isVisible());

    const auto sent = requests(kReport);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->target.startsWith(periodPrefix(month))) << sent[0]->target.toStdString();
    EXPECT_FALSE(sent[0]->target.contains("location_id")) << "all branches";
}

TEST_F(ReportsScreenTest, AnotherPeriodDimsTheShownFiguresUnderTheirOwnDatesUntilItsOwnArrive) {
    const DateRange month = monthToDate();
    const DateRange previous = lastMonth();
    answer("GET", periodPrefix(month), 200, reportBody("100", "40", "30"));
    // The 700 ms delay leaves time to look at the dimmed state before the new figures arrive.
    answer("GET", periodPrefix(previous), 200, reportBody("900", "300", "200"), 700);
    ReportsScreen& screen = open();
    VDR_WAIT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 100.00"));

    press(screen, "Mes pasado");
    // Still the month's figures, dimmed and still dated as the month: never relabelled.
    EXPECT_TRUE(screen.isDimmed());
    EXPECT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 100.00"));
    EXPECT_EQ(screen.header()->subtitle(), profitLossSubtitle(month));
    // Printing and exporting stay off while the figures on screen belong to a period other than
    // the chosen one.
    EXPECT_FALSE(screen.printButton()->isEnabled());
    EXPECT_FALSE(screen.exportButton()->isEnabled());

    VDR_WAIT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 900.00"));
    EXPECT_FALSE(screen.isDimmed());
    EXPECT_EQ(screen.header()->subtitle(), profitLossSubtitle(previous));

    // Back to the month: its figures are still fresh, shown at once without another read.
    press(screen, "Mes");
    EXPECT_FALSE(screen.isDimmed());
    EXPECT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 100.00"));
    // One request per period: the return to the month added none.
    EXPECT_EQ(requests(kReport).size(), 2u);
}

TEST_F(ReportsScreenTest, OfflineShowsTheSavedCopyCachedAndDatedAsSaved) {
    // Yesterday's "Hoy", saved while online.
    const qint64 yesterdayMs = QDateTime::currentMSecsSinceEpoch() - 86400000;
    clock::setForTesting([yesterdayMs] { return yesterdayMs; });
    // Taken while the clock still says yesterday, since the same preset gives other dates once the
    // clock is put back.
    const DateRange savedDay = presetRange(ReportPreset::Today);
    answer("GET", kReport, 200, reportBody("55", "20", "5"));
    {
        // The reference lives in its own block because closeScreen ends the screen it refers to.
        ReportsScreen& screen = open();
        screen.setPreset(ReportPreset::Today);
        VDR_WAIT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 55.00"));
        closeScreen();
    }
    // Today, with the server unreachable.
    clock::setForTesting({});
    ScriptedReply down;
    down.closeWithoutAnswer = true;
    answer("GET", kReport, down);
    ReportsScreen& screen = open();
    screen.setPreset(ReportPreset::Today);
    VDR_WAIT_TRUE(screen.cachedBadge()->isVisible());
    // The preset now covers different dates from the saved ones, yet the copy is still found, and
    // the subtitle must name the day it was saved for.
    EXPECT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 55.00"));
    EXPECT_EQ(screen.header()->subtitle(), profitLossSubtitle(savedDay));
    // Guards the test itself: if both days were equal, the subtitle check would prove nothing.
    EXPECT_NE(savedDay, presetRange(ReportPreset::Today));

    // A period never saved has nothing to show: the error card, not another period's figures.
    screen.setPreset(ReportPreset::Year);
    VDR_WAIT_TRUE(screen.errorCard()->isVisible());
    EXPECT_EQ(screen.errorCard()->message(), QStringLiteral("Sin conexión. Verifica tu internet."));
    EXPECT_FALSE(screen.cachedBadge()->isVisible());
}

TEST_F(ReportsScreenTest, ARefusalShowsTheErrorCardAndRetryReadsAgain) {
    answer("GET", kReport, 403, R"({"message":"Unauthorized action."})");
    ReportsScreen& screen = open();
    VDR_WAIT_TRUE(screen.errorCard()->isVisible());
    EXPECT_EQ(screen.errorCard()->message(),
              QStringLiteral("Tu usuario no tiene permiso para esta sección."));
    EXPECT_FALSE(screen.figureCard(0)->isVisible());

    answer("GET", kReport, 200, reportBody("10", "5", "1"));
    ASSERT_NE(screen.errorCard()->retryButton(), nullptr);
    screen.errorCard()->retryButton()->click();
    VDR_WAIT_EQ(screen.figureCard(0)->value(), QStringLiteral("Q 10.00"));
    EXPECT_FALSE(screen.errorCard()->isVisible());
    // One read for the refusal and one for the button, so a 403 is not retried by itself.
    EXPECT_EQ(requests(kReport).size(), 2u);
}

TEST_F(ReportsScreenTest, PrintingSendsTheStatementAndAFailureShowsItsReason) {
    answer("GET", kReport, 200, reportBody("1234.56", "234.50", "-10.50"));
    ReportsScreen& screen = open();
    // The button becomes enabled once the figures are there, so this also waits for the load.
    VDR_WAIT_TRUE(screen.printButton()->isEnabled());

    screen.printButton()->click();
    VDR_WAIT_EQ(screen.printMessage()->text(), QStringLiteral("Reporte enviado a la impresora."));
    ASSERT_EQ(client->printer().jobs().size(), 1u);
    const QByteArray paper = client->printer().jobs().back().data;
    EXPECT_TRUE(paper.contains("ESTADO DE RESULTADOS"));
    // The printed statement has no thousands separator, unlike the card's Q 1,234.56.
    EXPECT_TRUE(paper.contains("Q 1234.56"));

    client->printer().failWith(QStringLiteral("Impresora sin papel"));
    screen.printButton()->click();
    VDR_WAIT_EQ(screen.printMessage()->text(), QStringLiteral("No se pudo imprimir: Impresora sin papel"));
    // A failed print must leave the button usable for another try.
    EXPECT_TRUE(screen.printButton()->isEnabled());
}
