/*
 * Runs the expenses screen against scripted HTTP answers and checks what the user sees, what is
 * posted and what lands in the exported file. The fixture signs in and registers default answers;
 * a test swaps an answer first and then acts, so that the next request meets the new one. Widgets
 * are found by object name, through one helper for the screen and another for the dialog's panel,
 * which must exist before its fields can be used. Replies arrive later, so their effects are
 * awaited with the VDR_WAIT macros, while immediate effects are checked directly.
 */
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "features/expenses/expense_detail_dialog.h"
#include "features/expenses/expenses_screen.h"
#include "features/expenses/new_expense_dialog.h"
#include "lib/json_util.h"
#include "lib/query/query_client.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The first row has every optional part; the second lacks reference, category and note and carries
// an empty expense_for array, so it exercises the fallbacks. Totals are strings, one of them
// without decimals. Id 8 comes before id 3, so sorting by ascending id would break the row checks.
constexpr char kTwoExpenses[] =
    R"({"data":[{"id":8,"ref_no":"GA-8","transaction_date":"2024-05-02 09:30:00","final_total":"99.90",
                "payment_status":"paid","expense_category":{"name":"Luz"},"additional_notes":"Recibo, mayo"},
               {"id":3,"transaction_date":"2024-04-30 18:00:00","final_total":"1250","expense_for":[]}]})";

struct ExpensesTest : ScreenTest {
    ExpensesScreen* screen = nullptr;

    // The base fixture has to be up before signing in. Of the two locations the first, id 4, is
    // the one a new expense is posted with when the test picks none.
    void SetUp() override {
        ScreenTest::SetUp();
        signIn("Admin", {},
               json::array{json::object{{"id", 4}, {"name", "Centro"}},
                           json::object{{"id", 6}, {"name", "Norte"}}});
        answerCategories(R"({"data":[{"id":1,"name":"Luz"},{"id":2,"name":"Alquiler"}]})");
        answerCreate(R"({"data":{"id":77}})");
        answerList(200, kTwoExpenses);
        answer("GET", "/connector/api/user", 200,
               R"({"data":[{"id":5,"first_name":"Luis","last_name":"Pérez"}]})");
    }
    // The path callback is static and would outlive the test that installed it, along with the
    // locals it captured by reference, so it is cleared even when a test ends early.
    void TearDown() override {
        ui::CsvExportButton::setAskPath({});
        ScreenTest::TearDown();
    }

    // The body counts only with status 200. Any other status sends {"message":"x"} instead, which
    // is where the "x" in the expected error text comes from.
    void answerList(int status, QByteArray body = kTwoExpenses, int delayMs = 0) {
        answer("GET", "/connector/api/expense", status,
               status == 200 ? body : QByteArray(R"({"message":"x"})"), delayMs);
    }
    // The status is fixed at 200, so a refused save has to be expressed in the body.
    void answerCreate(QByteArray body, int delayMs = 0) {
        answer("POST", "/connector/api/expense", 200, std::move(body), delayMs);
    }
    void answerCategories(QByteArray body) {
        answer("GET", "/connector/api/expense-categories", 200, std::move(body));
    }

    // The screen's ownership passes to show(); the fixture keeps a plain pointer. After
    // closeScreen() that pointer must not be used until open() has set it again.
    void open() { screen = &show(std::make_unique<ExpensesScreen>(), 1000, 800); }
    template <typename T> T* find(const char* name) const {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    // Returns null while the dialog has no panel, so callers that have just opened it wait for a
    // field to turn up before using it.
    template <typename T> T* inDialog(const char* name) const {
        ui::Modal* modal = screen->newExpenseDialog()->modal();
        QWidget* panel = modal->panel();
        return panel ? panel->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // The prefix also matches longer paths, so targets that go on with "-" are left out:
    // "/connector/api/expense?per_page=50" counts 1, "/connector/api/expense-categories" counts 0.
    int count(const QByteArray& method, const QByteArray& prefix) const {
        int n = 0;
        for (const RecordedRequest* r : requests(prefix, method))
            n += r->target.startsWith(QByteArray(prefix + "-")) ? 0 : 1;
        return n;
    }
    // Parsed bodies of the save requests in the order they were sent. The exact comparison of the
    // target keeps out longer paths that share the prefix.
    std::vector<json::value> posted() const {
        std::vector<json::value> out;
        for (const RecordedRequest* r : requests("/connector/api/expense", "POST"))
            if (r->target == "/connector/api/expense")
                out.push_back(*parseJson(std::string_view(r->body.constData(), size_t(r->body.size()))));
        return out;
    }
    // An empty string stands for no panel, no label or a hidden label alike, so a leftover text in
    // a hidden label does not count as an error.
    QString errorLine() const {
        auto* box = inDialog<QLabel>("expenseError");
        return box && box->isVisible() ? box->text() : QString();
    }
    void openDialogWith(const char* amount) {
        find<ui::Button>("expensesNew")->click();
        VDR_WAIT_TRUE(inDialog<ui::Input>("expenseAmount") != nullptr);
        inDialog<ui::Input>("expenseAmount")->setText(QString::fromUtf8(amount));
    }
};

} // namespace

TEST_F(ExpensesTest, ListShowsPlaceholdersThenRowsInTheServersOrder) {
    // The 300 ms delay keeps the list request open long enough for the loading state to be checked
    // right after open().
    answerList(200, kTwoExpenses, 300);
    open();
    EXPECT_TRUE(find<QWidget>("expensesCard")->isVisible());
    EXPECT_EQ(screen->list()->state(), ui::AsyncListView::State::Loading);
    EXPECT_TRUE(screen->list()->isVisible());
    EXPECT_FALSE(find<ui::ActionList>("expensesList")->isVisible());
    EXPECT_FALSE(find<QWidget>("expensesEmpty")->isVisible());
    VDR_WAIT_EQ(screen->rows()->rowCount(), 2);
    auto* list = find<ui::ActionList>("expensesList");
    EXPECT_TRUE(list->isVisible());
    // With a category the name is "Luz" and the note follows the date. Without one it falls back
    // to "Gasto #3", the note and its separator vanish, and "1250" is shown as "Q 1,250.00".
    EXPECT_EQ(list->rowName(0), QStringLiteral("Luz, 2024-05-02 · Recibo, mayo, Q 99.90"));
    EXPECT_EQ(list->rowName(1), QStringLiteral("Gasto #3, 2024-04-30, Q 1,250.00"));
    EXPECT_EQ(count("GET", "/connector/api/expense"), 1);
    EXPECT_TRUE(requests("/connector/api/expense").front()->target.endsWith("per_page=50"));

    // A row opens the detail: reference as title, rows, the amount.
    list->activateRow(0);
    ui::Modal* detail = screen->detailDialog()->modal();
    ASSERT_TRUE(detail->isOpen());
    EXPECT_EQ(detail->title(), QStringLiteral("GA-8"));
    EXPECT_EQ(detail->panel()->findChild<QLabel*>(QStringLiteral("expenseDetailAmount"))->text(),
              QStringLiteral("Q 99.90"));
    Q_EMIT detail->closeRequested();
    EXPECT_FALSE(detail->isOpen());
}

TEST_F(ExpensesTest, EmptyAndFailedListsAndRetry) {
    answerList(200, R"({"data":[]})");
    open();
    VDR_WAIT_TRUE(find<QWidget>("expensesEmpty")->isVisible());
    EXPECT_FALSE(find<ui::Button>("expensesExport")->isEnabled());

    closeScreen();
    // Without dropping the cached list, reopening could show the earlier empty result instead of
    // asking again and meeting the 500.
    queryClient().remove(QueryKey{"expenses"});
    answerList(500);
    open();
    auto* error = find<ui::ErrorState>("expensesError");
    VDR_WAIT_TRUE(error->isVisible());
    EXPECT_EQ(error->message(), QStringLiteral("Error del servidor (HTTP 500: x)."));
    EXPECT_FALSE(find<ui::ActionList>("expensesList")->isVisible());
    EXPECT_TRUE(find<ui::Button>("expensesNew")->isEnabled()); // recording still works

    // The good answer has to be in place before the press, because retrying sends the request
    // again.
    answerList(200);
    error->retryButton()->click();
    VDR_WAIT_EQ(screen->rows()->rowCount(), 2);
    EXPECT_FALSE(error->isVisible());
}

TEST_F(ExpensesTest, AnAmountOfZeroIsRefusedWithoutARequest) {
    open();
    find<ui::Button>("expensesNew")->click();
    VDR_WAIT_TRUE(inDialog<ui::Input>("expenseAmount") != nullptr);
    auto* submit = inDialog<ui::Button>("expenseSubmit");
    EXPECT_FALSE(submit->isEnabled()); // waits for an amount
    // Both texts enable the button, since it only waits for an amount; the value itself is judged
    // on pressing, and that refusal must not send anything.
    for (const char* amount : {"0", "-10"}) {
        inDialog<ui::Input>("expenseAmount")->setText(QString::fromUtf8(amount));
        ASSERT_TRUE(submit->isEnabled());
        submit->click();
        EXPECT_FALSE(errorLine().isEmpty()) << amount;
    }
    inDialog<ui::Input>("expenseAmount")->setText(QStringLiteral("0"));
    submit->click();
    EXPECT_EQ(errorLine(), QStringLiteral("El monto del gasto debe ser mayor que cero."));
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(screen->newExpenseDialog()->isOpen());
}

TEST_F(ExpensesTest, SavingIgnoresCloseAndSecondPressThenEmptiesAndReloads) {
    open();
    VDR_WAIT_EQ(screen->rows()->rowCount(), 2);
    openDialogWith("125.5");
    // Two categories from the server plus one entry of the select's own make 3.
    VDR_WAIT_TRUE(inDialog<ui::Select>("expenseCategory")->count() == 3);
    inDialog<ui::Select>("expenseCategory")->setValue(QStringLiteral("2"));
    inDialog<ui::Input>("expenseNote")->setText(QStringLiteral("  Papel  "));
    // The 400 ms delay holds the save open while the second press and the close request are tried.
    answerCreate(R"({"data":{"id":77}})", 400);
    auto* submit = inDialog<ui::Button>("expenseSubmit");
    submit->click();
    EXPECT_TRUE(submit->isLoading());
    EXPECT_FALSE(inDialog<ui::Button>("expenseCancel")->isEnabled());
    submit->click();
    Q_EMIT screen->newExpenseDialog()->modal()->closeRequested();
    EXPECT_TRUE(screen->newExpenseDialog()->isOpen());

    VDR_WAIT_TRUE(!screen->newExpenseDialog()->isOpen());
    ASSERT_EQ(posted().size(), 1u);
    json::object body = posted().front().as_object();
    EXPECT_FALSE(body.at("idempotency_key").as_string().empty());
    // The key and the date differ from run to run, so they are taken out before the rest is
    // compared as a whole.
    body.erase("idempotency_key");
    body.erase("transaction_date");
    // The typed text "125.5" becomes a number and is repeated as the single cash payment, the
    // select's "2" becomes the number 2, and the note loses its outer blanks.
    EXPECT_EQ(json::value(body), *parseJson(R"({"location_id":4,"final_total":125.5,"expense_category_id":2,
        "additional_notes":"Papel","payment":[{"amount":125.5,"method":"cash","account_id":null}]})"));
    VDR_WAIT_EQ(count("GET", "/connector/api/expense"), 2); // the list reloads
    EXPECT_EQ(screen->newExpenseDialog()->form().amount, QString());
}

TEST_F(ExpensesTest, AFailedSaveKeepsTheFormAndRetriesWithTheSameKey) {
    open();
    answerCreate(R"([{"error":{"message":"La sucursal no acepta gastos."}}])"); // refused inside a 200
    openDialogWith("80");
    inDialog<ui::Input>("expenseRef")->setText(QStringLiteral("F-12"));
    inDialog<ui::Button>("expenseSubmit")->click();
    VDR_WAIT_EQ(errorLine(), QStringLiteral("La sucursal no acepta gastos."));
    EXPECT_TRUE(screen->newExpenseDialog()->isOpen());
    EXPECT_EQ(inDialog<ui::Input>("expenseAmount")->text(), QStringLiteral("80"));
    EXPECT_EQ(inDialog<ui::Input>("expenseRef")->text(), QStringLiteral("F-12"));

    // A success without the new expense's id is no success either.
    answerCreate(R"({"data":[]})");
    inDialog<ui::Button>("expenseSubmit")->click();
    VDR_WAIT_EQ(errorLine(), QStringLiteral("No se pudo registrar el gasto."));
    ASSERT_EQ(posted().size(), 2u);
    // An unchanged form keeps its key, so a server that did record the first attempt can recognise
    // the repeat.
    EXPECT_EQ(posted()[0].at("idempotency_key"), posted()[1].at("idempotency_key"));

    // Another amount is another expense.
    inDialog<ui::Input>("expenseAmount")->setText(QStringLiteral("81"));
    inDialog<ui::Button>("expenseSubmit")->click();
    VDR_WAIT_EQ(posted().size(), 3u);
    EXPECT_NE(posted()[1].at("idempotency_key"), posted()[2].at("idempotency_key"));

    // Cancel keeps what was typed; opening again starts without the old error line.
    VDR_WAIT_TRUE(!screen->newExpenseDialog()->isSaving());
    inDialog<ui::Button>("expenseCancel")->click();
    EXPECT_FALSE(screen->newExpenseDialog()->isOpen());
    find<ui::Button>("expensesNew")->click();
    VDR_WAIT_TRUE(inDialog<ui::Input>("expenseAmount") != nullptr);
    EXPECT_EQ(inDialog<ui::Input>("expenseAmount")->text(), QStringLiteral("81"));
    EXPECT_EQ(errorLine(), QString());
}

TEST_F(ExpensesTest, ARefreshOfTheListsKeepsWhatIsBeingTyped) {
    open();
    openDialogWith("45");
    VDR_WAIT_TRUE(inDialog<ui::Select>("expenseCategory")->count() == 3);
    inDialog<ui::Select>("expenseCategory")->setValue(QStringLiteral("1"));
    inDialog<ui::Select>("expenseLocation")->setValue(QStringLiteral("6"));
    // The new category comes first and pushes id 1 from first to second place, so a selection kept
    // by position instead of by value would jump to another category.
    answerCategories(
        R"({"data":[{"id":9,"name":"Nueva"},{"id":1,"name":"Luz"},{"id":2,"name":"Alquiler"}]})");
    queryClient().invalidate(QueryKey{"expense-cats"});
    VDR_WAIT_TRUE(inDialog<ui::Select>("expenseCategory")->count() == 4);
    EXPECT_EQ(inDialog<ui::Select>("expenseCategory")->value().toString(), QStringLiteral("1"));
    EXPECT_EQ(inDialog<ui::Select>("expenseLocation")->value().toString(), QStringLiteral("6"));
    EXPECT_EQ(inDialog<ui::Input>("expenseAmount")->text(), QStringLiteral("45"));
    EXPECT_EQ(screen->newExpenseDialog()->form().category, QStringLiteral("1"));
}

TEST_F(ExpensesTest, ExportWritesTheVisibleRowsAsUtf8Csv) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gastos.csv"));
    QString suggested;
    // Replaces the question for a path, so no file dialog opens. The callback refers to locals of
    // this test and is removed right after the press.
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString& name) {
        suggested = name;
        return path;
    });
    open();
    VDR_WAIT_EQ(screen->rows()->rowCount(), 2);
    find<ui::Button>("expensesExport")->click();
    ui::CsvExportButton::setAskPath({});
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("gastos-")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends its lines with CRLF. A note with a
    // comma is quoted, a missing note leaves an empty field, and amounts have two decimals but
    // neither currency nor thousands separator: 1250.00, not Q 1,250.00.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Gasto,Fecha,Nota,Monto\r\n"
                                         "Luz,2024-05-02,\"Recibo, mayo\",99.90\r\n"
                                         "Gasto #3,2024-04-30,,1250.00\r\n"));
    EXPECT_TRUE(find<QLabel>("expensesExportNote")->isVisible());
}
