/*
 * Runs the contacts screen against scripted server answers and follows a contact from the list to
 * its creation, its account and its export. A test sets the answers it needs before the step that
 * reads them, works the controls by their visible names, and then compares the widgets with the
 * requests the fake server recorded. The payment opener and the file path question are static
 * hooks shared by the whole program, so teardown clears them. Rows and answers arrive through the
 * event loop, which is why steps that depend on loaded contacts wait for them first.
 */
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/write_dialog.h"
#include "features/contacts/contact_detail_modal.h"
#include "features/contacts/contacts_screen.h"
#include "features/contacts/new_contact_modal.h"
#include "hooks/use_query.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Ana has neither code nor tax number, and "0002" occurs just in her phone number, which is what
// the search test relies on.
constexpr char kCustomers[] = R"({"data":[
    {"id":2,"name":"Juan Pérez","contact_id":"76543218","tax_number":"7654321-8","mobile":"55550001"},
    {"id":5,"name":"Ana López","mobile":"55550002","email":"ana@x.gt"}]})";
// The plain name is "x" on purpose: the list has to show the business name instead.
constexpr char kSuppliers[] =
    R"({"data":[{"id":9,"name":"x","supplier_business_name":"Distribuidora Sol"}]})";
// Sale 31 is 100 with 30 paid and a returned line of 10, and mixes quantities sent as text and as
// number. Sale 32 has no payment lines but is marked paid, so it adds nothing to what is owed.
constexpr char kSales[] = R"({"data":[
    {"id":31,"invoice_no":"F-31","transaction_date":"2024-05-02 10:00:00","final_total":"100",
     "payment_status":"partial","payment_lines":[{"amount":"30"},{"amount":"10","is_return":1}],
     "sell_lines":[{"product_id":15,"quantity":"2.0000"},{"product_id":15,"quantity":3}]},
    {"id":32,"invoice_no":"F-32","transaction_date":"2024-05-01 10:00:00","final_total":"50",
     "payment_status":"paid"}]})";

struct ContactsScreenTest : ScreenTest {
    void SetUp() override {
        // The base fixture is set up first, because the answers below are registered with it;
        // teardown goes the other way round.
        ScreenTest::SetUp();
        answerLists(200);
        answerCreate(200, R"({"data":{"id":77,"name":"Nuevo"}})");
        // The answer has a blank e-mail of one space, which a later test expects not to be taken
        // over.
        answer("GET", "/api/pos/fel/nit/", 200,
               R"({"found":true,"tax_name":"GARCÍA, LUIS","first_name":"LUIS",
                                                   "last_name":"GARCÍA","email":" "})");
        answerSales(200);
    }
    void TearDown() override {
        // The hooks that tests install capture their local variables by reference, so one left in
        // place would point at variables that no longer exist.
        ContactDetailModal::setPaymentOpener({});
        ui::CsvExportButton::setAskPath({});
        ScreenTest::TearDown();
    }

    // Both tabs' lists (and the duplicate check, which reads the same endpoint).
    void answerLists(int status, QByteArray customers = kCustomers) {
        // The page size is left out, so this one answer serves the screen's read of 100 and the
        // duplicate check's read of 1000.
        answer("GET", "/connector/api/contactapi?type=customer", status, std::move(customers));
        answer("GET", "/connector/api/contactapi?type=supplier", status, kSuppliers);
    }
    // Same path as the lists; the method is what tells a creation from a read.
    void answerCreate(int status, QByteArray body) {
        answer("POST", "/connector/api/contactapi", status, std::move(body));
    }
    void answerSales(int status) { answer("GET", "/connector/api/sell", status, kSales); }

    ContactsScreen* open() { return &show(std::make_unique<ContactsScreen>(), 1000, 800); }

    // Takes the first column in the model's order, so a comparison checks order and filtering as
    // well as the names.
    static QStringList titles(ContactsScreen& s) {
        QStringList out;
        for (int r = 0; r < s.model().rowCount(); ++r)
            out << s.model().index(r, 0).data().toString();
        return out;
    }
};

} // namespace

TEST_F(ContactsScreenTest, TabsSearchAndTheirTexts) {
    ContactsScreen* screen = open();
    // Read before the event loop has run, so no answer can have come in yet.
    EXPECT_EQ(screen->list()->state(), ui::AsyncListView::State::Loading);
    VDR_WAIT_EQ(titles(*screen), (QStringList{"Juan Pérez", "Ana López"})); // the server's order
    EXPECT_TRUE(requests("/connector/api/contactapi?type=customer&per_page=100").size() == 1);
    EXPECT_EQ(screen->newButton()->text(), QStringLiteral("Nuevo cliente"));
    // The name, code and phone of a row joined into one text.
    EXPECT_EQ(screen->list()->list()->rowName(0), QStringLiteral("Juan Pérez, 76543218, 55550001"));

    screen->setSearch(QStringLiteral("0002"));
    // Checked without a wait: the search filters the contacts already loaded.
    EXPECT_EQ(titles(*screen), (QStringList{"Ana López"}));
    screen->setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(screen->list()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen->list()->emptyText(), QStringLiteral("No hay clientes que coincidan."));

    named(screen, QStringLiteral("Proveedores"))->click();
    EXPECT_EQ(screen->newButton()->accessibleName(), QStringLiteral("Nuevo proveedor"));
    // Takes away the "zzz" typed before, which would match no supplier.
    screen->setSearch(QString());
    VDR_WAIT_EQ(titles(*screen), (QStringList{"Distribuidora Sol"}));
    EXPECT_EQ(requests("/connector/api/contactapi?type=supplier&per_page=100").size(), 1u);
    screen->setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(screen->list()->emptyText(), QStringLiteral("No hay proveedores que coincidan."));
}

TEST_F(ContactsScreenTest, FailedListShowsTheErrorCardAndRetries) {
    answerLists(500);
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->list()->state(), ui::AsyncListView::State::Error);
    EXPECT_EQ(screen->model().rowCount(), 0);
    // Swapped before the click, because the retry sends a new request that takes the answer set at
    // that moment.
    answerLists(200);
    named(screen, QStringLiteral("Reintentar"))->click();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
}

TEST_F(ContactsScreenTest, NewCustomerFromTheRegisterIsSavedOnceWithItsKey) {
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    screen->newButton()->click();
    // The screen keeps one dialog for its openings, so this pointer stays usable until the end of
    // the test.
    NewContactModal* dialog = screen->newContactModal();
    ASSERT_TRUE(dialog->isOpen());
    ui::Button* save = dialog->dialog().confirmButton();
    EXPECT_FALSE(save->isEnabled()); // no name yet

    auto* nit = named<ui::Input>(screen, QStringLiteral("NIT (opcional)"));
    QTest::keyClicks(nit, QStringLiteral("1234567-8"));
    named(screen, QStringLiteral("Consultar"))->click();
    // The message shows the full tax name, while the two name fields are filled from the answer's
    // separate parts. The name is what lets the save button become enabled.
    VDR_WAIT_EQ(dialog->lookupMessage(), QStringLiteral("SAT: GARCÍA, LUIS"));
    EXPECT_EQ(named<ui::Input>(screen, QStringLiteral("Nombre *"))->text(), QStringLiteral("LUIS"));
    EXPECT_EQ(named<ui::Input>(screen, QStringLiteral("Apellido"))->text(), QStringLiteral("GARCÍA"));
    EXPECT_TRUE(save->isEnabled());

    // A refusal keeps the dialog and what was typed, with the server's words.
    answerCreate(422, R"({"message":"Ya existe un contacto con el código 12345678."})");
    save->click();
    VDR_WAIT_EQ(dialog->dialog().errorLine(),
                QStringLiteral("Ya existe un contacto con el código 12345678."));
    // Since the dialog stays open after the refusal, the next click on save repeats the same
    // submission.
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(named<ui::Input>(screen, QStringLiteral("NIT (opcional)"))->text(),
              QStringLiteral("1234567-8"));

    answerCreate(200, R"({"data":{"id":77,"name":"LUIS GARCÍA"}})");
    dialog->dialog().confirmButton()->click();
    VDR_WAIT_TRUE(!dialog->isOpen());
    const auto posts = requests("/connector/api/contactapi", "POST");
    ASSERT_EQ(posts.size(), 2u);
    const json::object first = boost::json::parse(posts[0]->body.toStdString()).as_object();
    const json::object second = boost::json::parse(posts[1]->body.toStdString()).as_object();
    // The server can recognise the second post as a repeat by this key. A new key for each click
    // could save the contact twice when an answer gets lost.
    EXPECT_EQ(first.at("idempotency_key"), second.at("idempotency_key")); // a retry of one submission
    // The code is the NIT without its dash, "1234567-8" to "12345678", while the tax number keeps
    // it as typed.
    EXPECT_EQ(second.at("contact_id"), "12345678");
    EXPECT_EQ(second.at("tax_number"), "1234567-8");
    EXPECT_EQ(second.at("first_name"), "LUIS");
    // No phone is typed in this test, so the prefix comes from the dialog itself.
    EXPECT_TRUE(QString::fromStdString(std::string(second.at("mobile").as_string())).startsWith("+502"));
    EXPECT_FALSE(second.contains("email")); // the register's blank e-mail is not taken
    // The tab reads again after the save.
    VDR_WAIT_TRUE(requests("/connector/api/contactapi?type=customer&per_page=100").size() >= 2);

    // The next opening is blank and a new submission.
    screen->newButton()->click();
    // After a save the form starts blank; the opening test further down shows that a cancel keeps
    // the typed NIT.
    EXPECT_TRUE(named<ui::Input>(screen, QStringLiteral("Nombre *"))->text().isEmpty());
    EXPECT_TRUE(dialog->dialog().errorLine().isEmpty());
}

TEST_F(ContactsScreenTest, AnswerWithoutTheNewIdIsNotSaved) {
    ContactsScreen* screen = open();
    screen->newButton()->click();
    NewContactModal* dialog = screen->newContactModal();
    QTest::keyClicks(named<ui::Input>(screen, QStringLiteral("Nombre *")), QStringLiteral("Ana"));
    // Status 200 but no id. Without one the contact could not be used afterwards, so the dialog
    // reports a failure and stays open.
    answerCreate(200, R"({"data":{"name":"Ana"}})");
    dialog->dialog().confirmButton()->click();
    VDR_WAIT_EQ(dialog->dialog().errorLine(), QStringLiteral("No se pudo guardar."));
    EXPECT_TRUE(dialog->isOpen());
}

TEST_F(ContactsScreenTest, RegisteredNitIsOfferedInsteadOfADuplicate) {
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    // Stays empty unless the dialog announces a contact, so it also proves that the signal was
    // sent.
    std::optional<Contact> handed;
    QObject::connect(screen->newContactModal(), &NewContactModal::created,
                     [&](const Contact& c) { handed = c; });
    screen->newButton()->click();
    // This larger read feeds the duplicate check. Waiting for it to be requested keeps the lookup
    // from running ahead of the dialog's opening work.
    VDR_WAIT_TRUE(requests("/connector/api/contactapi?type=customer&per_page=1000").size() == 1);
    // Equals Juan's code, and also his tax number "7654321-8" once the dash is dropped.
    QTest::keyClicks(named<ui::Input>(screen, QStringLiteral("NIT (opcional)")), QStringLiteral("76543218"));
    named(screen, QStringLiteral("Consultar"))->click();
    VDR_WAIT_TRUE(screen->newContactModal()->duplicate().has_value());
    named(screen, QStringLiteral("Usar este cliente →"))->click();
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->id(), 2);
    EXPECT_FALSE(screen->newContactModal()->isOpen());
    // Taking the registered contact hands it over as it is, with id 2, and sends no creation.
    EXPECT_TRUE(requests("/connector/api/contactapi", "POST").empty());
}

// A lookup cancelled while it runs and a duplicate notice both end with the opening that showed
// them: the next "Nuevo cliente/proveedor" can look up again and offers no contact of the last one.
TEST_F(ContactsScreenTest, EveryOpeningOfTheNewContactDialogStartsClean) {
    ScriptedReply slow =
        ScriptedReply::json(200, R"({"found":true,"tax_name":"LENTO","first_name":"LENTO"})");
    // Long enough to cancel while the lookup is still running; the wait of 1200 ms further down
    // outlasts it, so the late answer does arrive during the test.
    slow.delayMs = 800;
    answer("GET", "/api/pos/fel/nit/", slow);
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    NewContactModal* dialog = screen->newContactModal();
    screen->newButton()->click();
    QTest::keyClicks(named<ui::Input>(screen, QStringLiteral("NIT (opcional)")), QStringLiteral("12345678"));
    named(screen, QStringLiteral("Consultar"))->click();
    // Makes sure the cancel really falls into a running lookup; otherwise the rest would prove
    // nothing.
    ASSERT_TRUE(dialog->lookingUp());
    named(screen, QStringLiteral("Cancelar"))->click();
    ASSERT_FALSE(dialog->isOpen());

    screen->newButton()->click();
    auto* consult = named<ui::Button>(screen, QStringLiteral("Consultar"));
    ASSERT_TRUE(consult);
    EXPECT_FALSE(consult->isLoading());
    EXPECT_TRUE(consult->isEnabled()); // the NIT typed before is still there
    QTest::qWait(1200);                // the cancelled lookup's answer lands, and is dropped
    EXPECT_FALSE(dialog->lookingUp());
    EXPECT_TRUE(dialog->lookupMessage().isEmpty());

    // A customer's NIT flags the customer; cancelled, then "Nuevo proveedor": nothing of it is left.
    slow.delayMs = 0;
    // Registers the same answer again without the delay, for the second half of the test.
    answer("GET", "/api/pos/fel/nit/", slow);
    auto* nit = named<ui::Input>(screen, QStringLiteral("NIT (opcional)"));
    // The earlier NIT is still in the field and keyClicks adds to it, so it is emptied first.
    nit->clear();
    QTest::keyClicks(nit, QStringLiteral("76543218"));
    consult->click();
    VDR_WAIT_TRUE(dialog->duplicate().has_value());
    // Searches from the window by object name and counts a notice only if it is visible, since a
    // hidden one may remain in the tree.
    auto noticeShown = [screen] {
        for (QWidget* w : screen->window()->findChildren<QWidget*>(QStringLiteral("newContactDuplicate")))
            if (w->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(noticeShown());
    named(screen, QStringLiteral("Cancelar"))->click();
    // Changing the kind makes leftovers stand out: a notice about a customer has no place in a
    // dialog for a supplier.
    screen->setKind(ContactKind::Supplier);
    screen->newButton()->click();
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_FALSE(dialog->duplicate().has_value());
    EXPECT_FALSE(noticeShown());
    EXPECT_FALSE(namedAnywhere(QStringLiteral("Usar este proveedor →")));
}

TEST_F(ContactsScreenTest, AccountViewShowsWhatIsOwedAndOffersPaymentsOnceWired) {
    int opened = 0;
    // Stands in for the payment dialog and reports the payment as done at once, which must make
    // the account read its sales again. The id 31 is the sale with a balance.
    ContactDetailModal::setPaymentOpener([&](QWidget*, qint64 id, std::function<void()> paid) {
        EXPECT_EQ(id, 31);
        ++opened;
        paid();
    });
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    screen->list()->list()->activateRow(0);
    ContactDetailModal* detail = screen->detailModal();
    ASSERT_TRUE(detail->isOpen());
    EXPECT_EQ(detail->modal()->title(), QStringLiteral("Juan Pérez"));
    VDR_WAIT_EQ(detail->owedText(), QStringLiteral("Q 70.00")); // 100 less 30; the returned 10 is no payment
    const auto reads = requests("/connector/api/sell");
    ASSERT_EQ(reads.size(), 1u);
    // Row 0 is Juan, whose id is 2: the sales are asked for one contact, in one large page, newest
    // first.
    EXPECT_TRUE(reads[0]->target.contains("contact_id=2")) << reads[0]->target.toStdString();
    EXPECT_TRUE(reads[0]->target.contains("per_page=500"));
    EXPECT_TRUE(reads[0]->target.contains("order_by_date=desc"));
    // Counts both sales, though just one of them has a balance.
    EXPECT_EQ(detail->account().count, 2);
    EXPECT_EQ(detail->movements()->actionsAt(0).size(), 1); // "Abonar" on the sale with a balance
    EXPECT_TRUE(detail->movements()->actionsAt(1).isEmpty());
    detail->movements()->triggerAction(0, QStringLiteral("abonar"));
    EXPECT_EQ(opened, 1);
    VDR_WAIT_EQ(requests("/connector/api/sell").size(), 2u); // read again after the payment

    detail->close();
    // Changed before the second contact opens, because activating its row starts the read.
    answerSales(500);
    screen->list()->list()->activateRow(1);
    // Without this wait, the zero below could be the text from before the answer.
    VDR_WAIT_TRUE(!detail->isLoading());
    EXPECT_EQ(detail->owedText(), QStringLiteral("Q 0.00"));
    EXPECT_TRUE(
        detail->modal()->body()->findChild<QLabel*>(QStringLiteral("contactNoMovements"))->isVisible());
}

// Sales and their payments take the same right here as in the sales module: a cashier without it
// sees the customer's details but no sale, no figure from them and no "Abonar", and nothing is read.
TEST_F(ContactsScreenTest, AccountViewKeepsSalesFromWhoMayNotSeeThem) {
    // The opener is installed, so a missing "Abonar" has to come from the rights and not from a
    // payment hook nobody set.
    ContactDetailModal::setPaymentOpener([](QWidget*, qint64, std::function<void()>) {});
    // Has the rights to create sales and handle payments but lacks "sell.view", the one that
    // decides here.
    signIn("Cajero", json::array{"sell.create", "sell.payments", "customer.view"});
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    screen->list()->list()->activateRow(0);
    ContactDetailModal* detail = screen->detailModal();
    ASSERT_TRUE(detail->isOpen());
    QWidget* body = detail->modal()->body();
    auto* forbidden = body->findChild<QLabel*>(QStringLiteral("contactForbidden"));
    ASSERT_TRUE(forbidden);
    EXPECT_TRUE(forbidden->isVisible());
    EXPECT_EQ(forbidden->text(), QStringLiteral("No tienes permiso para ver las ventas."));
    EXPECT_FALSE(detail->isLoading());
    EXPECT_FALSE(detail->movements()->isVisible());
    EXPECT_FALSE(body->findChild<QWidget*>(QStringLiteral("contactOwedBox"))->isVisible());
    // A request sent by mistake would need the event loop to reach the server; the pause gives it
    // time to be recorded before the check.
    QTest::qWait(200);
    EXPECT_TRUE(requests("/connector/api/sell").empty());
    detail->close();

    // With the right, the same view reads the sales and offers "Abonar".
    signIn("Cajero", json::array{"sell.view", "customer.view"});
    // The same screen and dialog are used again, so the rights have to be looked at on opening and
    // not just when the screen is made.
    screen->list()->list()->activateRow(0);
    VDR_WAIT_EQ(detail->account().count, 2);
    EXPECT_FALSE(
        detail->modal()->body()->findChild<QLabel*>(QStringLiteral("contactForbidden"))->isVisible());
    EXPECT_EQ(detail->movements()->actionsAt(0).size(), 1);
}

TEST_F(ContactsScreenTest, ExportWritesTheShownContactsForASpreadsheet) {
    // The second contact has quotes and a comma in its name and lacks a code and a phone, the
    // cases that need care in a CSV file.
    answerLists(200, R"({"data":[
        {"id":2,"name":"Juan Pérez","contact_id":"76543218","mobile":"55550001"},
        {"id":6,"name":"x","supplier_business_name":"Ferretería \"El Clavo\", S.A.","email":"ventas@clavo.gt"}]})");
    ContactsScreen* screen = open();
    VDR_WAIT_EQ(screen->model().rowCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contactos.csv"));
    QString suggested;
    // Takes the place of the file dialog, which would otherwise wait for a user. It notes the
    // suggested name and returns a path in the temporary folder.
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString& name) {
        suggested = name;
        return path;
    });
    named(screen, QStringLiteral("Exportar CSV"))->click();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("contactos-"))) << suggested.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The leading bytes are the UTF-8 mark that lets spreadsheets read the accents. Lines end in
    // CR LF, a field with a quote or comma is wrapped in quotes with inner quotes doubled, and
    // missing values stay as empty fields so the columns keep their places.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Nombre,Código,Teléfono,Correo\r\n"
                                         "Juan Pérez,76543218,55550001,\r\n"
                                         "\"Ferretería \"\"El Clavo\"\", S.A.\",,,ventas@clavo.gt\r\n"));
}
