#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/modal.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

QByteArray daysAgo(int n) {
    return iso(localToday().addDays(-n)).toUtf8() + " 10:00:00";
}

struct AgeingScreenTest : ::testing::Test {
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
    ScriptedServer server{[this](const RecordedRequest& r) {
        const QByteArray t = r.target;
        ScriptedReply reply = ScriptedReply::json(404, "{}");
        if (t.startsWith("/connector/api/sell") && t.contains("payment_status=due"))
            reply = ScriptedReply::json(200, olderDue);
        else if (t.startsWith("/connector/api/sell") && t.contains("payment_status=partial"))
            reply = ScriptedReply::json(200, R"({"data":[]})");
        else if (t.startsWith("/connector/api/sell"))
            reply = ScriptedReply::json(200, recent);
        else if (t.startsWith("/connector/api/purchase"))
            reply = ScriptedReply::json(200, purchases);
        reply.closeWithoutAnswer = down;
        return reply;
    }};
    std::unique_ptr<TestClient> client;

    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        timings().retryBackoffMs = 1;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", 1}, {"name", "Ana"}, {"role", "Admin"}}));
        awaitTask(useAuth().hydrate());
    }
    void TearDown() override {
        settleClient();
        client.reset();
        timings() = Timings{};
        ui::setAnimationsEnabled(true);
    }

    std::unique_ptr<AgeingScreen> open() {
        auto screen = std::make_unique<AgeingScreen>();
        screen->resize(1100, 800);
        screen->show();
        return screen;
    }

    static QStringList row(AgeingScreen& s, int r) {
        QStringList out;
        for (int c = 0; c < s.model().columnCount(); ++c)
            out << s.model().index(r, c).data().toString();
        return out;
    }
};

} // namespace

TEST_F(AgeingScreenTest, ReceivablesByAgeWithOlderUnpaidSalesIncluded) {
    auto screen = open();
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
    for (const RecordedRequest& r : server.requests())
        windowRead |= r.target.contains(
                          QByteArray(QByteArray("start_date=") + iso(localToday().addDays(-365)).toUtf8())) &&
                      r.target.contains("per_page=2000");
    EXPECT_TRUE(windowRead);

    screen->tableView()->clicked(screen->model().index(1, 0));
    ASSERT_TRUE(screen->detailModal()->isOpen());
    EXPECT_EQ(screen->detailModal()->modal()->title(), QStringLiteral("Beto"));
}

TEST_F(AgeingScreenTest, PayablesTabAndItsEmptyText) {
    auto screen = open();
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
    screen->setTab(AgeingTab::Receivables);
    screen->query()->refetch();
    VDR_WAIT_EQ(screen->table()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->table()->emptyText(), QStringLiteral("Sin saldos por cobrar. ¡Todo cobrado!"));
}

TEST_F(AgeingScreenTest, FailedLoadIsNeverShownAsNothingOwed) {
    down = true;
    auto screen = open();
    VDR_WAIT_TRUE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->errorCard()->message(), QStringLiteral("Sin conexión. Verifica tu internet."));
    EXPECT_NE(screen->table()->state(), ui::AsyncListView::State::Loading);
    EXPECT_TRUE(screen->table()->emptyText().isEmpty());
    EXPECT_EQ(screen->bucketCard(0)->value(), QStringLiteral("Q 0.00"));
    down = false;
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
    auto screen = open();
    VDR_WAIT_TRUE(screen->cappedNotice()->isVisible());
    EXPECT_EQ(screen->cappedNotice()->text(), QStringLiteral("Mostrando los primeros 2000 documentos."));
}
