/*
 * Checks the sales list from loading to payment and export, with a scripted server and a recording
 * printer. The fixture scripts a working answer for each endpoint it covers, and a test replaces
 * just the one it wants to fail, delay or change. Most tests wait until rows are visible, then act
 * through the search, a row or its actions, which lead to the detail or payment dialog. Request
 * counts then show what was fetched, reused or sent only once. The path chooser for exports is
 * shared by all buttons, so it is cleared after each test.
 */
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/sales_screen.h"
#include "features/sales/transaction_detail_modal.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;
namespace json = boost::json;

namespace {

// Each row carries its own cases. Sale 31 is due and has one product the server knows and one it
// does not. Sale 30 has no invoice number and a customer name that looks like a spreadsheet
// formula. Sale 29 is a suspended draft without a contact.
constexpr char kList[] = R"json({"data":[
  {"id":31,"invoice_no":"F-31","transaction_date":"2024-03-14 09:05:00","final_total":"150.50","payment_status":"due","status":"final","contact":{"name":"Ana"},
   "sell_lines":[{"product_id":1,"quantity":2,"unit_price_inc_tax":"11.20","unit_price":"10.00"},{"product_id":77,"quantity":1,"unit_price":"5"}]},
  {"id":30,"transaction_date":"2024-03-14 08:00:00","final_total":"20","payment_status":"paid","contact":{"name":"=HYPERLINK(\"x\")"}},
  {"id":29,"invoice_no":"F-29","transaction_date":"2024-03-13 18:00:00","final_total":"9","payment_status":"due","status":"draft","is_suspend":1}
]})json";

struct SalesScreenTest : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        // The question mark keeps this answer to the list query, so it does not also catch reads
        // of a single sale such as sell/1234.
        answer("GET", "/connector/api/sell?", 200, kList);
        answer(
            "GET", "/connector/api/sell/1234", 200,
            R"({"data":{"id":1234,"invoice_no":"F-OLD","final_total":"3","transaction_date":"2023-01-01 10:00:00"}})");
        answer("GET", "/connector/api/sell/555", 200,
               R"({"data":{"id":555,"final_total":"3","is_quotation":1}})");
        answerInfo(200);
        answerPay(R"({"data":{"id":31,"final_total":"200.50","total_paid":"60"}})");
        answer("GET", "/connector/api/payment-methods", 200,
               R"({"cash":"Efectivo","card":"Tarjeta","custom_pay_1":"Vale de regalo"})");
        answer("GET", "/connector/api/product/1", 200,
               R"({"data":{"id":1,"name":"Agua pura","sku":"AG-1","unit":{"actual_name":"Unidad"}}})");
    }
    // A chooser set by a test captures that test's local variables, which are gone by now, so it
    // has to be cleared.
    void TearDown() override {
        ui::CsvExportButton::setAskPath({});
        ScreenTest::TearDown();
    }

    // The body is used only with status 200; any other status gets a short error message instead.
    void answerList(int status, QByteArray body = kList, int delayMs = 0) {
        answer("GET", "/connector/api/sell?", status, status == 200 ? body : QByteArray(R"({"message":"x"})"),
               delayMs);
    }
    // Leaves a balance of 200.50 - 50 = 150.50. The same body is sent with a failing status too,
    // so a test can tell whether a failed answer's figures are ignored.
    void answerInfo(int status, int delayMs = 0) {
        answer("GET", "/connector/api/transaction/31/payment", status,
               R"({"data":{"id":31,"final_total":"200.50","total_paid":"50"}})", delayMs);
    }
    void answerPay(QByteArray body, int delayMs = 0) {
        answer("POST", "/connector/api/transaction/31/payment", 200, std::move(body), delayMs);
    }

    // Returns a pointer, not a reference, so a test can close the screen and point the same
    // variable at a new one.
    SalesScreen* open() { return &show(std::make_unique<SalesScreen>(), 1000, 800); }

    static QStringList titles(SalesScreen& s) {
        QStringList out;
        for (int i = 0; i < s.rows().rowCount(); ++i)
            out << s.rows().index(i).data(ui::ActionListRole::Title).toString();
        return out;
    }

    // Needs at least one row, so it never becomes true for an empty list; tests of that case wait
    // on the empty state.
    static bool loaded(SalesScreen& s) { return s.list()->isVisible() && s.rows().rowCount() > 0; }

    // Counts GET requests unless told otherwise. Reading the balance and registering a payment use
    // the same path, so the method is what separates them.
    int requestsTo(const QByteArray& prefix, const QByteArray& method = "GET") const {
        return int(requests(prefix, method).size());
    }

    static QLabel* label(QWidget* root, const char* name) {
        return root->findChild<QLabel*>(QString::fromLatin1(name));
    }
    // Gives the first button with this exact label, or null when there is none; one test relies on
    // the null to show that a button is absent.
    static ui::Button* button(QWidget* root, const QString& text) {
        for (ui::Button* b : root->findChildren<ui::Button*>())
            if (b->label() == text)
                return b;
        return nullptr;
    }
};

} // namespace

TEST_F(SalesScreenTest, LoadsTheRecentSalesInTheServersOrderWithTheirPaymentState) {
    // The 300 ms delay keeps the loading state up long enough to be checked.
    answerList(200, kList, 300);
    SalesScreen* screen = open();
    EXPECT_TRUE(screen->loadingState()->isVisible());
    EXPECT_EQ(screen->loadingState()->findChildren<ui::Skeleton*>().size(), 6);
    VDR_WAIT_TRUE(loaded(*screen));
    EXPECT_FALSE(screen->loadingState()->isVisible());
    // The rows keep the server's order, and sale 30, which has no invoice number, is titled by its
    // id.
    EXPECT_EQ(titles(*screen), (QStringList{"F-31", "Venta #30", "F-29"}));
    const QString query = QString::fromUtf8(server.requests().front().target);
    EXPECT_TRUE(query.contains(QStringLiteral("per_page=50"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("order_by_date=desc")));

    const auto actionsOf = [&](int row) {
        return screen->list()->actionsAt(row);
    };
    ASSERT_EQ(actionsOf(0).size(), 3); // pill, total, "Pagar"
    EXPECT_EQ(actionsOf(0)[0].text, QStringLiteral("due"));
    EXPECT_EQ(actionsOf(0)[1].text, QStringLiteral("Q 150.50"));
    EXPECT_EQ(actionsOf(0)[2].spokenName(), QStringLiteral("Pagar"));
    EXPECT_EQ(actionsOf(1).size(), 2); // paid
    EXPECT_EQ(actionsOf(1)[0].text, QStringLiteral("Pagada"));
    EXPECT_EQ(actionsOf(2).size(), 2); // a suspended draft owes nothing yet
    // The date comes as 09:05:00 and is shown without its seconds.
    EXPECT_EQ(screen->rows().index(0).data(ui::ActionListRole::Subtitle).toString(),
              QStringLiteral("Ana · 2024-03-14 09:05"));
}

TEST_F(SalesScreenTest, FailureShowsRetryAndAnEmptyPeriodSaysSo) {
    answerList(500);
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(screen->errorState()->isVisible());
    EXPECT_FALSE(screen->list()->isVisible());
    EXPECT_EQ(screen->errorState()->message(), QStringLiteral("Error del servidor (HTTP 500: x)."));
    // Replaces the failing answer before the retry click, so the second read succeeds with no
    // rows.
    answerList(200, R"({"data":[]})");
    screen->errorState()->retryButton()->click();
    VDR_WAIT_TRUE(screen->emptyState()->isVisible());
    EXPECT_FALSE(screen->errorState()->isVisible());
    EXPECT_FALSE(screen->exportButton()->isEnabled());
}

TEST_F(SalesScreenTest, SearchFiltersAndFetchesAnOlderSaleById) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    // Matches the customer Ana whatever the case, and the filter applies at once without a
    // request.
    screen->setSearch(QStringLiteral("ana"));
    EXPECT_EQ(titles(*screen), QStringList{"F-31"});
    // No loaded row matches, so the number is looked up as a sale id and the answer is added to
    // the view.
    screen->setSearch(QStringLiteral("1234"));
    VDR_WAIT_EQ(titles(*screen), QStringList{"F-OLD"});
    screen->setSearch(QStringLiteral("555")); // a quotation is never shown
    VDR_WAIT_EQ(requestsTo("/connector/api/sell/555"), 1);
    // The count above only shows that the request was received. The pause gives its answer time to
    // arrive, so the empty list means the quotation was dropped and not merely late.
    QTest::qWait(50);
    EXPECT_TRUE(titles(*screen).isEmpty());
    EXPECT_TRUE(screen->emptyState()->isVisible());
    screen->setSearch(QStringLiteral("30")); // loaded: no fetch
    EXPECT_EQ(titles(*screen), QStringList{"Venta #30"});
    EXPECT_EQ(requestsTo("/connector/api/sell/30"), 0);
}

TEST_F(SalesScreenTest, DetailResolvesLinesAndAFailedPrintSaysWhy) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    screen->list()->activateRow(0);
    TransactionDetailModal* detail = screen->detail();
    ASSERT_TRUE(detail->isOpen());
    EXPECT_EQ(detail->modal()->title(), QStringLiteral("F-31"));
    VDR_WAIT_EQ(detail->lines().at(0).name, QStringLiteral("Agua pura"));
    // No answer is scripted for product 77, so its line falls back to a name made from the id.
    VDR_WAIT_EQ(detail->lines().at(1).name, QStringLiteral("Producto #77"));
    QWidget* panel = detail->modal()->panel();
    EXPECT_EQ(label(panel, "detailNumber")->text(), QStringLiteral("#31"));
    // The sale is due, yet its detail offers no payment button; payment starts from the list row.
    EXPECT_TRUE(button(panel, QStringLiteral("Pagar")) == nullptr);

    button(panel, QStringLiteral("Imprimir factura"))->click();
    VDR_WAIT_EQ(client->printer().jobs().size(), 1u);
    const QByteArray receipt = client->printer().jobs()[0].data;
    // The receipt must carry the resolved product name, not just the id that the sale's line
    // holds.
    EXPECT_TRUE(receipt.contains("Agua pura")) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains("Producto #77"));
    EXPECT_TRUE(receipt.contains("Cliente: Ana"));

    client->printer().failWith(QStringLiteral("Impresora sin papel"));
    button(panel, QStringLiteral("Hoja de embalaje"))->click();
    VDR_WAIT_TRUE(!detail->printError().isEmpty());
    EXPECT_EQ(detail->printError(), QStringLiteral("No se pudo imprimir: Impresora sin papel"));
}

TEST_F(SalesScreenTest, UnknownBalanceIsNeverShownAsZero) {
    // Only the balance read fails; the list still loads, so the payment dialog can be opened as
    // usual.
    answerInfo(500);
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    screen->list()->triggerAction(0, SalesListModel::kPay);
    AddPaymentModal* pay = screen->payment();
    ASSERT_TRUE(pay->isOpen());
    QWidget* panel = pay->modal()->panel();
    EXPECT_EQ(label(panel, "balanceValue")->text(), QStringLiteral("Saldo desconocido")); // loading
    VDR_WAIT_EQ(requestsTo("/connector/api/transaction/31/payment"), 1);
    // The text is the same while loading and after the failure, so there is no change to wait for;
    // the pause lets the failed answer arrive.
    QTest::qWait(100);
    EXPECT_EQ(label(panel, "balanceValue")->text(), QStringLiteral("Saldo desconocido")); // failed
    // This button fills in the full balance, so it stays off while the balance is unknown.
    EXPECT_FALSE(button(panel, QStringLiteral("Todo"))->isEnabled());
    // It can still be registered.
    pay->setAmount(QStringLiteral("10"));
    EXPECT_TRUE(button(panel, QStringLiteral("Registrar pago"))->isEnabled());
}

TEST_F(SalesScreenTest, PaymentChecksItsAnswerKeepsInputAndReusesItsKeyOnRetry) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    screen->pay(0);
    AddPaymentModal* pay = screen->payment();
    QWidget* panel = pay->modal()->panel();
    VDR_WAIT_EQ(label(panel, "balanceValue")->text(), QStringLiteral("Q 150.50"));
    auto* methods = panel->findChild<ui::Select*>(QStringLiteral("paymentMethod"));
    VDR_WAIT_EQ(methods->count(), 3);
    ui::Button* registerButton = button(panel, QStringLiteral("Registrar pago"));
    // Empty, zero, negative, more than two decimals, and not a number: each must keep the payment
    // from being registered.
    for (const char* refused : {"", "0", "-1", "10.005", "abc"}) {
        pay->setAmount(QString::fromLatin1(refused));
        EXPECT_FALSE(registerButton->isEnabled()) << refused;
    }
    EXPECT_EQ(pay->amountHint(), amountFieldHint()); // "abc" is refused out loud
    auto* hint = panel->findChild<QLabel*>(QStringLiteral("paymentAmountHint"));
    EXPECT_TRUE(hint->isVisible());
    button(panel, QStringLiteral("Todo"))->click();
    // Filled from the balance of 150.50, without the trailing zero.
    EXPECT_EQ(panel->findChild<ui::Input*>(QStringLiteral("paymentAmount"))->text(), QStringLiteral("150.5"));
    // The comma is a thousands separator, so this must be sent as 1010.25. It is also above the
    // balance of 150.50 and is still accepted.
    pay->setAmount(QStringLiteral("1,010.25"));
    methods->setCurrentIndex(2);
    EXPECT_EQ(pay->method(), QStringLiteral("custom_pay_1"));

    // Refused inside a success answer: shown, nothing typed is lost, the dialog cannot be closed
    // while the write runs.
    answerPay(R"([{"error":{"message":"La caja está cerrada."}}])", 200);
    registerButton->click();
    EXPECT_TRUE(pay->sending());
    EXPECT_FALSE(registerButton->isEnabled());
    // A second click during the write must not send a second payment; the POST count further down
    // proves it.
    registerButton->click();
    pay->modal()->closeRequested();
    EXPECT_TRUE(pay->isOpen());
    VDR_WAIT_EQ(pay->errorText(), QStringLiteral("La caja está cerrada."));
    EXPECT_EQ(pay->amountText(), QStringLiteral("1,010.25"));
    EXPECT_EQ(requestsTo("/connector/api/transaction/31/payment", "POST"), 1);

    answerPay(R"({"data":{"id":31,"final_total":"200.50","total_paid":"60.01"}})");
    // Counted before the click, so that a reload caused by the payment shows up as an increase.
    const int listLoads = requestsTo("/connector/api/sell?");
    registerButton->click();
    VDR_WAIT_TRUE(!pay->isOpen()); // the screen closes it after the payment
    std::vector<json::value> bodies;
    for (const RecordedRequest& r : server.requests())
        if (r.method == "POST")
            bodies.push_back(json::parse(std::string(r.body.constData(), std::size_t(r.body.size()))));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1].at("amount").to_number<double>(), 1010.25);
    EXPECT_EQ(bodies[1].at("method"), "custom_pay_1");
    // The first try was refused and nothing was edited in between, so the retry has to carry the
    // same key for the server to be able to recognise it as the same payment.
    EXPECT_EQ(bodies[0].at("idempotency_key"), bodies[1].at("idempotency_key")); // same submission
    VDR_WAIT_TRUE(requestsTo("/connector/api/sell?") > listLoads);               // the list reloads

    // A new opening starts clean and reads the balance again.
    screen->pay(0);
    EXPECT_TRUE(pay->errorText().isEmpty());
    EXPECT_TRUE(pay->amountText().isEmpty());
    // Two balance reads, one per opening; the POSTs to this path are not counted.
    VDR_WAIT_EQ(requestsTo("/connector/api/transaction/31/payment"), 2);
}

TEST_F(SalesScreenTest, ExportWritesTheVisibleRowsForASpreadsheet) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ventas.csv"));
    QString suggested;
    // Stands in for the file dialog and keeps the suggested name for checking. It captures locals
    // by reference, so it is valid only while this test runs.
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString& s) {
        suggested = s;
        return path;
    });
    // Filters and then clears the filter, so the export must contain all three rows again.
    screen->setSearch(QStringLiteral("F-3"));
    screen->setSearch(QString());
    screen->exportButton()->click();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends its lines with CRLF. The
    // formula-like name gets a leading apostrophe, so a spreadsheet reads it as text, and its
    // quotes are doubled inside a quoted field. Sale 29 has no contact and gets the word Cliente,
    // and a total of 20 is written as 20.00.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                                "Factura,Cliente,Fecha,Estado,Total\r\n"
                                "F-31,Ana,2024-03-14 09:05,due,150.50\r\n"
                                "Venta #30,\"'=HYPERLINK(\"\"x\"\")\",2024-03-14 08:00,Pagada,20.00\r\n"
                                "F-29,Cliente,2024-03-13 18:00,due,9.00\r\n";
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_TRUE(screen->exportError().isEmpty());

    // A folder that cannot be: its parent is a file.
    ui::CsvExportButton::setAskPath(
        [&](QWidget*, const QString&) { return dir.filePath(QStringLiteral("ventas.csv/x.csv")); });
    screen->exportButton()->click();
    EXPECT_TRUE(screen->exportError().startsWith(QStringLiteral("No se pudo guardar el archivo")));
}

TEST_F(SalesScreenTest, PressingARowsPillOrTotalOpensTheDetailAndPagarOpensThePayment) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    ui::ActionList* list = screen->list();
    for (int label : {0, 1}) { // the payment pill, the total
        const QRect at = list->actionRect(0, label);
        // An empty rectangle would mean the action is not laid out, and the click at its centre
        // would prove nothing.
        ASSERT_FALSE(at.isEmpty()) << label;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        ASSERT_TRUE(screen->detail()->isOpen()) << label;
        EXPECT_EQ(screen->detail()->modal()->title(), QStringLiteral("F-31"));
        // Closed before the next pass, so the second click has to open the detail itself.
        screen->detail()->close();
        ASSERT_FALSE(screen->detail()->isOpen());
    }
    // Action 2 is the payment button; it must open the payment alone, without the row's detail
    // behind it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(0, 2).center());
    EXPECT_TRUE(screen->payment()->isOpen());
    EXPECT_FALSE(screen->detail()->isOpen());
}

TEST_F(SalesScreenTest, AnOlderSaleFoundByIdShowsAtOnceWhenTheScreenOpensAgain) {
    SalesScreen* screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    screen->setSearch(QStringLiteral("1234"));
    VDR_WAIT_EQ(titles(*screen), QStringList{"F-OLD"});
    // Ends the first screen, so whatever the next one shows at once must come from something that
    // outlives a screen.
    closeScreen();

    screen = open();
    VDR_WAIT_TRUE(loaded(*screen));
    screen->setSearch(QStringLiteral("1234"));
    EXPECT_EQ(titles(*screen), QStringList{"F-OLD"}); // from the cache, without waiting
    // Gives a needless second request time to show up before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("/connector/api/sell/1234"), 1);
}
