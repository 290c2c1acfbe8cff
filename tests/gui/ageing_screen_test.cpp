#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/modal.h"
#include "components/ui/page_header.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "hooks/use_query.h"
#include "lib/dates.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

QByteArray daysAgo(int n) {
    return iso(localToday().addDays(-n)).toUtf8() + " 10:00:00";
}

struct AgeingScreenTest : ScreenTest {
    QByteArray recent = R"({"data":[
        {"id":1,"transaction_date":")" +
                        daysAgo(3) + R"(","final_total":"100","payment_status":"partial",
         "contact":{"id":7,"name":"Ana"},"payment_lines":[{"amount":"40"}]},
        {"id":2,"transaction_date":")" +
                        daysAgo(75) + R"(","final_total":"20","payment_status":"due",
         "contact":{"id":8,"name":"Beto"}},
        {"id":3,"transaction_date":")" +
                        daysAgo(1) + R"(","final_total":"900","status":"draft","is_suspend":1,
         "contact":{"id":8,"name":"Beto"}}]})";
    QByteArray olderDue = R"({"data":[{"id":4,"transaction_date":"2020-01-10 09:00:00","final_total":"15",
        "payment_status":"due","contact":{"id":8,"name":"Beto"}}]})";
    QByteArray purchases = R"({"data":[]})";
    bool down = false;

    void SetUp() override {
        ScreenTest::SetUp();
        routes();
    }
    void TearDown() override {
        ui::CsvExportButton::setAskPath({});
        ScreenTest::TearDown();
    }

    // The answers as the members now say: the period's sales, the older unpaid ones by payment
    // state (their query starts with it), the purchases; `down` drops every connection.
    void routes() {
        const auto route = [this](const QByteArray& prefix, const QByteArray& body) {
            ScriptedReply reply = ScriptedReply::json(200, body);
            reply.closeWithoutAnswer = down;
            answer("GET", prefix, reply);
        };
        route("/connector/api/sell?payment_status=due", olderDue);
        route("/connector/api/sell?payment_status=partial", R"({"data":[]})");
        route("/connector/api/sell", recent);
        route("/connector/api/purchase", purchases);
    }

    AgeingScreen* open() { return &show(std::make_unique<AgeingScreen>(), 1100, 800); }

    static QStringList row(AgeingScreen& s, int r) {
        QStringList out;
        for (int c = 0; c < s.model().columnCount(); ++c)
            out << s.model().index(r, c).data().toString();
        return out;
    }
};

} // namespace

TEST_F(AgeingScreenTest, ReceivablesByAgeWithOlderUnpaidSalesIncluded) {
    AgeingScreen* screen = open();
    EXPECT_TRUE(screen->bucketCard(0)->isLoading());
    EXPECT_EQ(screen->table()->state(), ui::AsyncListView::State::Loading);
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    EXPECT_EQ(row(*screen, 0), (QStringList{"Ana", "Q 60.00", "—", "—", "—", "Q 60.00"}));
    // The parked sale owes nothing; the unpaid sale of 2020 is still a debt.
    EXPECT_EQ(row(*screen, 1), (QStringList{"Beto", "—", "—", "Q 20.00", "Q 15.00", "Q 35.00"}));
    EXPECT_EQ(screen->bucketCard(0)->caption(), QStringLiteral("0–30 días"));
    EXPECT_EQ(screen->bucketCard(3)->value(), QStringLiteral("Q 15.00"));
    EXPECT_EQ(screen->totalLabel()->text(), QStringLiteral("Total: Q 95.00"));
    EXPECT_FALSE(screen->cappedNotice()->isVisible());
    EXPECT_FALSE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cliente"));

    bool windowRead = false;
    for (const RecordedRequest* r : requests("/connector/api/sell"))
        windowRead |= r->target.contains(
                          QByteArray(QByteArray("start_date=") + iso(localToday().addDays(-365)).toUtf8())) &&
                      r->target.contains("per_page=2000");
    EXPECT_TRUE(windowRead);

    screen->tableView()->clicked(screen->model().index(1, 0));
    ASSERT_TRUE(screen->detailModal()->isOpen());
    EXPECT_EQ(screen->detailModal()->modal()->title(), QStringLiteral("Beto"));
}

TEST_F(AgeingScreenTest, PayablesTabAndItsEmptyText) {
    AgeingScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    screen->setTab(AgeingTab::Payables);
    VDR_WAIT_EQ(screen->table()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->table()->emptyText(), QStringLiteral("Sin saldos por pagar."));
    EXPECT_EQ(screen->model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Proveedor"));
    EXPECT_EQ(screen->findChild<ui::PageHeader*>()->subtitle(),
              QStringLiteral("Lo que debes a tus proveedores."));
    EXPECT_EQ(screen->totalLabel()->text(), QStringLiteral("Total: Q 0.00"));

    recent = R"({"data":[]})";
    olderDue = R"({"data":[]})";
    routes();
    screen->setTab(AgeingTab::Receivables);
    screen->query()->refetch();
    VDR_WAIT_EQ(screen->table()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->table()->emptyText(), QStringLiteral("Sin saldos por cobrar. ¡Todo cobrado!"));
}

TEST_F(AgeingScreenTest, FailedLoadIsNeverShownAsNothingOwed) {
    down = true;
    routes();
    AgeingScreen* screen = open();
    VDR_WAIT_TRUE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->errorCard()->message(), QStringLiteral("Sin conexión. Verifica tu internet."));
    EXPECT_NE(screen->table()->state(), ui::AsyncListView::State::Loading);
    EXPECT_TRUE(screen->table()->emptyText().isEmpty());
    EXPECT_EQ(screen->bucketCard(0)->value(), QStringLiteral("Q 0.00"));
    down = false;
    routes();
    screen->errorCard()->retryButton()->click();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    EXPECT_FALSE(screen->errorCard()->isVisible());
}

TEST_F(AgeingScreenTest, FullPageSaysOnlyTheFirstDocumentsAreShown) {
    QByteArray many = R"({"data":[)";
    for (int i = 1; i <= kAgeingPageSize; ++i)
        many += (i > 1 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                R"(,"final_total":"1","transaction_date":")" + daysAgo(2) + R"("})";
    recent = many + "]}";
    routes();
    AgeingScreen* screen = open();
    VDR_WAIT_TRUE(screen->cappedNotice()->isVisible());
    EXPECT_EQ(screen->cappedNotice()->text(), QStringLiteral("Mostrando los primeros 2000 documentos."));
}

TEST_F(AgeingScreenTest, ExportWritesTheBalancesWithPointDecimalsForASpreadsheet) {
    recent.replace("\"name\":\"Ana\"", "\"name\":\"Peña, \\\"La Esquina\\\"\"");
    routes();
    AgeingScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saldos.csv"));
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString&) { return path; });
    screen->exportButton()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Cliente,0–30,31–60,61–90,90+,Total\r\n"
                                         "\"Peña, \"\"La Esquina\"\"\",60.00,0.00,0.00,0.00,60.00\r\n"
                                         "Beto,0.00,0.00,20.00,15.00,35.00\r\n"));
}
