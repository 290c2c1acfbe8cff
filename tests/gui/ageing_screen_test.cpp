/*
 * Drives the ageing screen against scripted server answers and checks what a user would see:
 * balances per contact and age bucket, the totals, the empty and error texts, the exported CSV and
 * the layout at minimum size. The fixture keeps the answers as JSON members, and routes() turns
 * them into replies by URL prefix when the fixture is set up. A test that changes a member must
 * therefore call routes() again before the next read. Loads finish asynchronously, so tests wait
 * for a row count, a state or a label before checking the rest.
 */
#include "components/shell/app_shell.h"
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/modal.h"
#include "components/ui/page_header.h"
#include "core/modules/registry.h"
#include "core/router.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "hooks/use_query.h"
#include "host/app_identity.h"
#include "lib/dates.h"
#include "support/fit_check.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Dates count back from the local today, so a sale keeps its age whatever day the tests run: 75
// days always lands in 61–90. The hour is fixed and plays no part in the age.
QByteArray daysAgo(int n) {
    return iso(localToday().addDays(-n)).toUtf8() + " 10:00:00";
}

// Four sales from two contacts. The screen should make of them one row for Ana with 100 − 40 = 60,
// and one for Beto with 20 in 61–90 and 15 in 90+.
struct AgeingScreenTest : ScreenTest {
    // What the server holds still owed, by payment state: a partly paid sale (and a parked one a
    // server may list among them), a sale due 75 days ago and one due since 2020.
    QByteArray partial = R"({"data":[
        {"id":1,"transaction_date":")" +
                         daysAgo(3) + R"(","final_total":"100","payment_status":"partial",
         "contact":{"id":7,"name":"Ana"},"payment_lines":[{"amount":"40"}]},
        {"id":3,"transaction_date":")" +
                         daysAgo(1) + R"(","final_total":"900","status":"draft","is_suspend":1,
         "contact":{"id":8,"name":"Beto"}}]})";
    // The 2020 sale has a fixed date because it can only grow older and so stays in the last
    // bucket; the other needs a date relative to today.
    QByteArray due = R"({"data":[
        {"id":2,"transaction_date":")" +
                     daysAgo(75) + R"(","final_total":"20","payment_status":"due",
         "contact":{"id":8,"name":"Beto"}},
        {"id":4,"transaction_date":"2020-01-10 09:00:00","final_total":"15",
        "payment_status":"due","contact":{"id":8,"name":"Beto"}}]})";
    QByteArray purchases = R"({"data":[]})";
    // Read only when routes() runs, so flipping it has no effect on replies already registered.
    bool down = false;

    void SetUp() override {
        ScreenTest::SetUp();
        routes();
    }
    // The path hook is static and would outlive the test that set it, with a lambda that refers to
    // that test's local variable.
    void TearDown() override {
        ui::CsvExportButton::setAskPath({});
        ScreenTest::TearDown();
    }

    // The answers as the members now say: the unpaid sales by payment state (their query starts
    // with it), the purchases; `down` drops every connection. Any other sale read finds nothing.
    void routes() {
        // The reply copies the body and the flag as they are now. With `down` set the connection
        // closes unanswered, whatever status and body the reply carries.
        const auto route = [this](const QByteArray& prefix, const QByteArray& body) {
            ScriptedReply reply = ScriptedReply::json(200, body);
            reply.closeWithoutAnswer = down;
            answer("GET", prefix, reply);
        };
        route("/connector/api/sell?payment_status=due", due);
        route("/connector/api/sell?payment_status=partial", partial);
        // This prefix also matches the two queries above, yet is registered after them: the tests
        // count on the more specific prefix winning, not on the order of registration.
        route("/connector/api/sell", R"({"data":[]})");
        route("/connector/api/purchase", purchases);
    }

    // Ownership goes to the fixture with the unique_ptr; the returned pointer is only borrowed.
    AgeingScreen* open() { return &show(std::make_unique<AgeingScreen>(), 1100, 800); }

    // Reads the display text, so comparisons cover the currency format and the dash for an empty
    // bucket, not raw numbers.
    static QStringList row(AgeingScreen& s, int r) {
        QStringList out;
        for (int c = 0; c < s.model().columnCount(); ++c)
            out << s.model().index(r, c).data().toString();
        return out;
    }
};

} // namespace

TEST_F(AgeingScreenTest, ReceivablesByAgeOfEveryUnpaidSale) {
    AgeingScreen* screen = open();
    // Checked before the first wait, while the answers cannot yet have been processed; after the
    // wait below this state is gone.
    EXPECT_TRUE(screen->bucketCard(0)->isLoading());
    EXPECT_EQ(screen->table()->state(), ui::AsyncListView::State::Loading);
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    EXPECT_EQ(row(*screen, 0), (QStringList{"Ana", "Q 60.00", "—", "—", "—", "Q 60.00"}));
    // The parked sale owes nothing; the unpaid sale of 2020 is still a debt.
    EXPECT_EQ(row(*screen, 1), (QStringList{"Beto", "—", "—", "Q 20.00", "Q 15.00", "Q 35.00"}));
    EXPECT_EQ(screen->bucketCard(0)->caption(), QStringLiteral("0–30 días"));
    EXPECT_EQ(screen->bucketCard(3)->value(), QStringLiteral("Q 15.00"));
    // 60 for Ana plus 20 and 15 for Beto; the parked 900 would show up here at once.
    EXPECT_EQ(screen->totalLabel()->text(), QStringLiteral("Total: Q 95.00"));
    EXPECT_FALSE(screen->cappedNotice()->isVisible());
    EXPECT_FALSE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cliente"));

    // Every unpaid sale is read, whatever its age: no date window leaves a debt out.
    for (const RecordedRequest* r : requests("/connector/api/sell"))
        EXPECT_FALSE(r->target.contains("start_date")) << r->target.toStdString();

    // Emits the view's signal directly instead of simulating a mouse click, so only the reaction
    // to the row is tested. Row 1 is Beto.
    screen->tableView()->clicked(screen->model().index(1, 0));
    ASSERT_TRUE(screen->detailModal()->isOpen());
    EXPECT_EQ(screen->detailModal()->modal()->title(), QStringLiteral("Beto"));
}

TEST_F(AgeingScreenTest, PayablesTabAndItsEmptyText) {
    AgeingScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    // Payables come from the purchases answer, which is an empty list by default, so this tab ends
    // up empty without further set-up.
    screen->setTab(AgeingTab::Payables);
    VDR_WAIT_EQ(screen->table()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->table()->emptyText(), QStringLiteral("Sin saldos por pagar."));
    EXPECT_EQ(screen->model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Proveedor"));
    EXPECT_EQ(screen->findChild<ui::PageHeader*>()->subtitle(),
              QStringLiteral("Lo que debes a tus proveedores."));
    EXPECT_EQ(screen->totalLabel()->text(), QStringLiteral("Total: Q 0.00"));

    // Both unpaid states must be emptied, since the receivables join them. The sales were already
    // loaded once, hence the explicit refetch() after going back to the tab.
    partial = R"({"data":[]})";
    due = R"({"data":[]})";
    routes();
    screen->setTab(AgeingTab::Receivables);
    screen->query()->refetch();
    VDR_WAIT_EQ(screen->table()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->table()->emptyText(), QStringLiteral("Sin saldos por cobrar. ¡Todo cobrado!"));
}

TEST_F(AgeingScreenTest, FailedLoadIsNeverShownAsNothingOwed) {
    // Must come before open(), because the screen starts to load as soon as it is shown.
    down = true;
    routes();
    AgeingScreen* screen = open();
    VDR_WAIT_TRUE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->errorCard()->message(), QStringLiteral("Sin conexión. Verifica tu internet."));
    EXPECT_NE(screen->table()->state(), ui::AsyncListView::State::Loading);
    // An empty table with its usual text would claim that nothing is owed, so after a failure the
    // text has to be blank.
    EXPECT_TRUE(screen->table()->emptyText().isEmpty());
    // The cards still read zero after a failure, which is why the error card has to be visible
    // beside them.
    EXPECT_EQ(screen->bucketCard(0)->value(), QStringLiteral("Q 0.00"));
    // The old replies hold their own copy of the flag, so routes() has to replace them before the
    // retry is clicked.
    down = false;
    routes();
    screen->errorCard()->retryButton()->click();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    EXPECT_FALSE(screen->errorCard()->isVisible());
}

namespace {

// Builds a page of `count` unpaid sales of 1 each with consecutive ids, so the amount a page adds
// equals its number of sales. Callers pick first ids far enough apart that pages do not share an
// id.
QByteArray duePage(int firstId, int count, const QByteArray& date) {
    QByteArray page = R"({"data":[)";
    for (int i = 0; i < count; ++i)
        page += (i > 0 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(firstId + i) +
                R"(,"final_total":"1","payment_status":"due","transaction_date":")" + date + R"("})";
    return page + "]}";
}

} // namespace

// A full page is read past, not taken for all there is; only a read stopped at the page limit is
// announced, with the buckets it may have left short.
TEST_F(AgeingScreenTest, FullPagesAreReadToTheEndAndOnlyARealCutIsAnnounced) {
    // These longer prefixes take over pages 1 and 2 from the fixture's general answer for due
    // sales.
    answer("GET", "/connector/api/sell?payment_status=due&per_page=2000&page=1",
           ScriptedReply::json(200, duePage(1000001, kAgeingPageSize, daysAgo(2))));
    answer("GET", "/connector/api/sell?payment_status=due&per_page=2000&page=2",
           ScriptedReply::json(200, duePage(5001, 3, daysAgo(200))));
    AgeingScreen* screen = open();
    // 2000 from the full page, 3 from the second and Ana's 60 from the partial sales, which this
    // test leaves as they were.
    VDR_WAIT_EQ(screen->totalLabel()->text(), QStringLiteral("Total: Q 2,063.00"));
    EXPECT_EQ(screen->bucketCard(3)->value(), QStringLiteral("Q 3.00"));
    EXPECT_FALSE(screen->cappedNotice()->isVisible());
    // Page 2 holds 3 sales, fewer than the page size, and that short page ends the read.
    EXPECT_EQ(requests("/connector/api/sell?payment_status=due&per_page=2000&page=3").size(), 0u);

    // Every page full: the read stops at the limit and says which buckets may be short.
    for (int page = 2; page <= kAgeingMaxPages; ++page)
        answer("GET", "/connector/api/sell?payment_status=due&per_page=2000&page=" + QByteArray::number(page),
               ScriptedReply::json(200, duePage(page * 10000, kAgeingPageSize, daysAgo(45))));
    screen->query()->refetch();
    VDR_WAIT_TRUE(screen->cappedNotice()->isVisible());
    EXPECT_EQ(screen->cappedNotice()->text(), QStringLiteral("Mostrando los primeros 2000 documentos."));
    // Page 1 is 2 days old and the later pages 45, so the read stopped inside 31–60. The 0–30
    // bucket lies wholly before the cut and gets no note; the bucket of the cut and the older ones
    // do.
    EXPECT_TRUE(screen->bucketCard(0)->note().isEmpty());
    for (int b = 1; b < kAgeingBuckets; ++b)
        EXPECT_EQ(screen->bucketCard(b)->note(), QStringLiteral("Incompleto: faltan documentos antiguos"));
}

TEST_F(AgeingScreenTest, ExportWritesTheBalancesWithPointDecimalsForASpreadsheet) {
    // The name carries a comma and quotes, the two characters that force CSV quoting. They are
    // escaped twice here, once for C++ and once for the JSON string.
    partial.replace("\"name\":\"Ana\"", "\"name\":\"Peña, \\\"La Esquina\\\"\"");
    routes();
    AgeingScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saldos.csv"));
    // Stands in for the file dialog, which would otherwise block the test.
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString&) { return path; });
    screen->exportButton()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The byte order mark is a literal of its own: written together, the C of "Cliente" would be
    // read as another hex digit of \xBF. Empty buckets are written as 0.00 here, not as the dash
    // on screen, and inner quotes are doubled.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Cliente,0–30,31–60,61–90,90+,Total\r\n"
                                         "\"Peña, \"\"La Esquina\"\"\",60.00,0.00,0.00,0.00,60.00\r\n"
                                         "Beto,0.00,0.00,20.00,15.00,35.00\r\n"));
}

// At the window's minimum size, with six-figure debts, the cards wrap and the table keeps to the
// width: "Exportar CSV", every card and the Total column are whole, with no sideways scrolling.
TEST_F(AgeingScreenTest, FitsTheWindowsMinimumSize) {
    // The match includes the closing quote, so only the amount 100 changes. Ana then owes
    // 140463.32 − 40 = 140423.32.
    partial.replace("\"final_total\":\"100\"", "\"final_total\":\"140463.32\"");
    due.replace("\"final_total\":\"20\"", "\"final_total\":\"100620.97\"");
    routes();
    ModuleRegistry registry;
    AppModule ageing;
    ageing.id = QStringLiteral("ageing");
    ageing.title = QStringLiteral("Saldo antigüedad");
    ageing.path = QStringLiteral("/ageing");
    ageing.component = [] {
        return new AgeingScreen;
    };
    registry.registerModule(ageing);
    // Navigates before the shell is built, so the shell opens on this screen and currentScreen()
    // can be cast to it below.
    router().navigate(QStringLiteral("/ageing"));
    AppShell shell(registry);
    shell.resize(host::kMinimumWindowSize);
    shell.show();
    auto* screen = qobject_cast<AgeingScreen*>(shell.currentScreen());
    ASSERT_TRUE(screen);
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    QTest::qWait(50); // the last layout pass
    auto* scroll = shell.findChild<QScrollArea*>(QStringLiteral("shellContent"));
    ASSERT_TRUE(scroll);
    // A scroll bar whose maximum is 0 has nowhere to go, meaning the content is no wider than the
    // viewport.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(test::cutTexts(screen, scroll->viewport()), QStringList());
    // The button's position is mapped into the viewport's coordinates so that its right edge can
    // be compared with the visible width.
    const QRect exportBox(screen->exportButton()->mapTo(scroll->viewport(), QPoint(0, 0)),
                          screen->exportButton()->geometry().size());
    EXPECT_LE(exportBox.right(), scroll->viewport()->width());
    EXPECT_GE(screen->exportButton()->width(), screen->exportButton()->minimumSizeHint().width());
    QTableView* table = screen->tableView();
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    const int total = AgeingTableModel::Total;
    EXPECT_LE(table->horizontalHeader()->sectionViewportPosition(total) +
                  table->horizontalHeader()->sectionSize(total),
              table->viewport()->width());
    // Each amount column is wide enough for the largest amount it shows.
    const QFontMetrics metrics(table->font());
    // Starts at 1 because column 0 holds names, not amounts.
    for (int c = 1; c < screen->model().columnCount(); ++c)
        for (int r = 0; r < screen->model().rowCount(); ++r)
            EXPECT_LE(metrics.horizontalAdvance(screen->model().index(r, c).data().toString()),
                      table->horizontalHeader()->sectionSize(c))
                << "column " << c << " row " << r;
}
