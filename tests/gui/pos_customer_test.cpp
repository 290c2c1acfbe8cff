/*
 * Drives the customer bar and its picker dialog with keys, clicks and accessibility calls while a
 * scripted server plays the ERP. A NIT is looked up among the customers first; an exact match is
 * offered for use, and without one the taxpayer register is asked and the creation form appears,
 * filled with what it returned. A separate field searches customers by name. A pick by any of
 * these ways makes the bar emit customerChosen, which the fixture collects in `chosen`, and closes
 * the dialog. Tests change the reply fields between steps, since the server's handler reads them
 * at each request.
 */
#include "components/ui/action_list.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "features/pos/customer_bar.h"
#include "features/pos/customer_model.h"
#include "features/pos/customer_picker_dialog.h"
#include "lib/auth.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The ERP behind the dialog: customers by code, the taxpayer register, creation and name search.
struct CustomerDeskTest : ::testing::Test {
    // By default no customer, no taxpayer and no name is found, so a test sets only the answers it
    // is about. These fields stand before the server because its handler reads them.
    QByteArray customersByCode = R"({"data":[]})";
    QByteArray taxpayer = R"({"found":false})";
    QByteArray nameResults = R"({"data":[]})";
    int lookupStatus = 200;
    int lookupDelayMs = 0;
    ScriptedServer server{[this](const RecordedRequest& r) {
        const QByteArray t = r.target;
        int status = 200;
        QByteArray body;
        // Creation and both searches share one path, so the method is tested first, and the
        // query's contact_id= or name= then tells a lookup by code from a search by name.
        if (r.method == "POST" && t.startsWith("/connector/api/contactapi"))
            body = R"({"data":{"id":77,"name":"Marta Gómez","contact_id":"7654321"}})";
        else if (t.startsWith("/connector/api/contactapi") && t.contains("contact_id="))
            status = lookupStatus, body = customersByCode;
        else if (t.startsWith("/connector/api/contactapi") && t.contains("name="))
            body = nameResults;
        else if (t.startsWith("/api/pos/fel/nit/"))
            body = taxpayer;
        else
            status = 404, body = "{}";
        ScriptedReply reply = ScriptedReply::json(status, body);
        // Only the lookup by code is delayed; taxpayer, creation and name answers go out at once.
        if (t.contains("contact_id="))
            reply.delayMs = lookupDelayMs;
        return reply;
    }};
    std::unique_ptr<TestClient> client;
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child, so it must not be used after TearDown resets the window.
    CustomerBar* bar = nullptr;
    // Grows by one with every customerChosen signal, so its size also shows that a pick was
    // reported once and not twice.
    std::vector<Contact> chosen;

    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", 4}, {"name", "Ana"}, {"role", "Cajero"}}));
        awaitTask(useAuth().hydrate());
        window = std::make_unique<QWidget>();
        window->resize(1000, 860);
        bar = new CustomerBar(window.get());
        bar->setGeometry(20, 20, 360, 48);
        QObject::connect(bar, &CustomerBar::customerChosen,
                         [this](const Contact& c) { chosen.push_back(c); });
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window: without it the hasFocus() check on the NIT field
        // could not hold.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The widgets go first, so nothing on screen can start new requests while the client
        // settles and is then destroyed.
        window.reset();
        settleClient();
        client.reset();
        ui::setAnimationsEnabled(true);
    }

    // Dereferences what the bar returns, so the bar must already have its dialog; the tests call
    // open() first.
    CustomerPickerDialog& dialog() { return *bar->dialog(); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after the failure is recorded.
    void open() {
        QTest::mouseClick(bar, Qt::LeftButton);
        ASSERT_TRUE(dialog().isOpen());
    }
    // Replaces the field's text, because a dialog that stays open keeps the NIT from the search
    // before.
    void typeNit(const char* nit) {
        dialog().nitField()->clear();
        QTest::keyClicks(dialog().nitField(), QString::fromUtf8(nit));
    }
    // Returns once the answer has been handled. This relies on the model reporting lookingUp() as
    // soon as the press returns; otherwise the wait would end before the search began.
    void searchNit(const char* nit) {
        typeNit(nit);
        QTest::mouseClick(dialog().searchButton(), Qt::LeftButton);
        VDR_WAIT_TRUE(!dialog().model().lookingUp());
    }
    // Counts by prefix and without regard to the method, so for the contact path creations, code
    // lookups and name searches add up together.
    int requestsTo(const char* prefix) const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.target.startsWith(prefix);
        return n;
    }
    // Accepts null. isVisible() also needs every parent to be visible, so a section counts as not
    // shown once its dialog is closed.
    static bool shown(QWidget* w) { return w && w->isVisible(); }
    // Item views take mouse events on their viewport, and visualRect() gives the row's place in
    // that same coordinate system.
    static void clickRow(QListView* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // Text set the way a screen reader or an automation tool sets it, not by key presses.
    static void setThroughAccessibility(QWidget* field, const QString& text) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(a && a->editableTextInterface());
        // Replaces the range from 0 to the current character count, which is the whole text, so
        // nothing of the old value stays.
        a->editableTextInterface()->replaceText(0, a->textInterface()->characterCount(), text);
    }
};

} // namespace

TEST_F(CustomerDeskTest, AnExistingCustomerIsUsedAndTheDialogStartsAfreshAfterwards) {
    // The code CF-1234567 counts as an exact match for the typed 1234567, so the letters and the
    // dash do not matter in the comparison.
    customersByCode = R"({"data":[{"id":5,"name":"Tienda La Esquina","contact_id":"CF-1234567"}]})";
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Sin cliente"));
    open();
    EXPECT_EQ(dialog().panel()->accessibleName(), QStringLiteral("Cliente"));
    EXPECT_TRUE(dialog().nitField()->hasFocus());
    EXPECT_FALSE(dialog().searchButton()->isEnabled()); // blank
    typeNit("  ");
    EXPECT_FALSE(dialog().searchButton()->isEnabled()); // blank after trimming
    searchNit("1234567");
    ASSERT_TRUE(shown(dialog().existingBox()));
    EXPECT_EQ(dialog().existingBox()->findChild<QLabel*>(QStringLiteral("customerExistingName"))->text(),
              QStringLiteral("Tienda La Esquina"));
    EXPECT_EQ(dialog().existingBox()->findChild<QLabel*>(QStringLiteral("customerExistingCaption"))->text(),
              QStringLiteral("Cliente registrado · CF-1234567"));
    EXPECT_FALSE(shown(dialog().creationSection()));
    EXPECT_EQ(requestsTo("/api/pos/fel/nit/"), 0); // found among the customers: no taxpayer lookup

    // The customer screens' cached lists are marked stale by a pick.
    queryClient().setQueryData(QueryKey{"contacts", "customer"}, json::array{});
    // A control entry: the pick must mark the contact lists stale and leave this unrelated key
    // fresh.
    queryClient().setQueryData(QueryKey{"sales"}, json::array{});
    QTest::mouseClick(dialog().useButton(), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id(), 5);
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Tienda La Esquina"));
    EXPECT_TRUE(queryClient().isStale(QueryKey{"contacts", "customer"}));
    EXPECT_FALSE(queryClient().isStale(QueryKey{"sales"}));

    // Opened a second time to see that neither the NIT nor the match from the first pick is left.
    open();
    EXPECT_EQ(dialog().nitField()->text(), QString());
    EXPECT_FALSE(shown(dialog().existingBox()));
}

TEST_F(CustomerDeskTest, TheCreationHeadingSaysWhatTheTaxRegisterFound) {
    // Three answers to the same NIT, 1234567. Not found leaves the names blank; the equal tax_code
    // 1234567 fills in both names; tax_code 12345678 differs, so the heading warns. The last reply
    // has no first_name, and its whole tax_name goes into the first-name field.
    struct Case {
        const char* taxpayer;
        const char* heading;
        const char* firstName;
        const char* lastName;
    } cases[] = {
        {R"({"found":false})", "No registrado ni en SAT. Crea el cliente:", "", ""},
        {R"({"found":true,"tax_name":"PEREZ LOPEZ, JUAN","tax_code":"1234567","first_name":"Juan","last_name":"Pérez"})",
         "Datos del SAT: PEREZ LOPEZ, JUAN", "Juan", "Pérez"},
        {R"({"found":true,"tax_name":"ACME, S.A.","tax_code":"12345678"})",
         "NIT no exacto. El SAT devolvió ACME, S.A. (NIT 12345678). Verifica el número antes de crear.",
         "ACME, S.A.", ""},
    };
    // The dialog stays open through all the cases, so each search has to overwrite the names of
    // the one before: Pérez from the second case must be gone in the third.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        taxpayer = c.taxpayer;
        searchNit("1234567");
        ASSERT_TRUE(shown(dialog().creationSection()));
        // Compared through the accessible name, which is plain text, while the label's own text
        // may contain markup such as the bold name checked further down.
        EXPECT_EQ(dialog().creationHeading()->accessibleName(), QString::fromUtf8(c.heading));
        EXPECT_EQ(dialog().firstNameField()->text(), QString::fromUtf8(c.firstName));
        EXPECT_EQ(dialog().lastNameField()->text(), QString::fromUtf8(c.lastName));
        EXPECT_FALSE(shown(dialog().existingBox()));
    }
    // The not-exact warning puts the taxpayer's name in bold.
    // Each search asks the register again. Counted, not taken as the last request: the sale
    // screen's catalog may be read in the background at any moment.
    const auto lookups = [&] {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const RecordedRequest& r) { return r.target == "/api/pos/fel/nit/1234567"; });
    };
    // The loop has already asked for this NIT, so only the growth by one is checked and not a
    // total.
    const auto before = lookups();
    taxpayer = cases[2].taxpayer;
    searchNit("1234567");
    EXPECT_TRUE(dialog().creationHeading()->text().contains(QStringLiteral("<b>ACME, S.A.</b>")));
    EXPECT_EQ(lookups(), before + 1);
}

TEST_F(CustomerDeskTest, PartialMatchesAndTheFormGoAwayWhenTheNitChanges) {
    customersByCode =
        R"({"data":[{"id":8,"name":"Comercial Norte","contact_id":"12345678"},{"id":9,"name":"Sin código"}]})";
    open();
    // 12345678 contains the typed 1234567 but is not equal to it, so the contact is offered as a
    // partial match and not as the existing customer.
    searchNit("1234567");
    ASSERT_TRUE(shown(dialog().partialsBox()));
    ASSERT_EQ(dialog().partialsList()->model()->rowCount(), 1); // contacts without a code are left out
    EXPECT_EQ(dialog().partialsList()->model()->index(0, 0).data().toString(),
              QStringLiteral("Comercial Norte"));
    EXPECT_EQ(dialog().partialsList()->model()->index(0, 0).data(ui::ActionListRole::Subtitle).toString(),
              QStringLiteral("12345678"));
    EXPECT_TRUE(shown(dialog().creationSection())); // creating stays possible beside the partials

    // Looking the same NIT up again: the matches stay, the form waits for the answer.
    lookupDelayMs = 300;
    // Pressed directly and not through searchNit(), which would return only after the answer and
    // miss the state in between.
    QTest::mouseClick(dialog().searchButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog().model().lookingUp());
    EXPECT_TRUE(shown(dialog().partialsBox()));
    EXPECT_FALSE(shown(dialog().creationSection()));
    VDR_WAIT_TRUE(shown(dialog().creationSection()));
    lookupDelayMs = 0;

    // The field now reads 12345679. The server script gives the same contacts for any NIT, so
    // after Enter 12345678 is listed again as a partial match, although neither number contains
    // the other.
    QTest::keyClick(dialog().nitField(), Qt::Key_9);
    EXPECT_FALSE(shown(dialog().partialsBox()));
    EXPECT_FALSE(shown(dialog().creationSection()));

    // Enter looks up again; a click on a partial match picks it.
    QTest::keyClick(dialog().nitField(), Qt::Key_Return);
    VDR_WAIT_TRUE(shown(dialog().partialsBox()));
    clickRow(dialog().partialsList(), 0);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id(), 8);
    EXPECT_FALSE(dialog().isOpen());
}

TEST_F(CustomerDeskTest, AFailedLookupSaysSoAndEnterKeepsTheErrorLine) {
    open();
    // Only the lookup by code takes this status, so the failure comes from the first step of the
    // search.
    lookupStatus = 500;
    searchNit("1234567");
    ASSERT_TRUE(shown(dialog().errorLine()));
    EXPECT_EQ(dialog().errorLine()->text(), QStringLiteral("No se pudo consultar el NIT."));
    // A failed lookup does not tell whether the customer exists, so the creation form is not
    // offered.
    EXPECT_FALSE(shown(dialog().creationSection()));

    lookupStatus = 200;
    // Taken before Enter, so that the wait below can tell the new request from the failed one.
    const int before = requestsTo("/connector/api/contactapi");
    QTest::keyClick(dialog().nitField(), Qt::Key_Return);
    EXPECT_TRUE(shown(dialog().errorLine())); // Enter does not clear it
    // Both parts are needed: the higher count shows that the new request reached the server, and
    // lookingUp() turning false shows that its answer was handled.
    VDR_WAIT_TRUE(requestsTo("/connector/api/contactapi") > before && !dialog().model().lookingUp());
    // The second lookup succeeds with no customer and no taxpayer, so the form appears while the
    // old error line is still showing.
    EXPECT_TRUE(shown(dialog().creationSection()));
    QTest::mouseClick(dialog().searchButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(dialog().errorLine())); // "Buscar" does
}

TEST_F(CustomerDeskTest, CreatingWithoutAPhoneGeneratesOneWithTheChosenPrefix) {
    open();
    // The default replies find nothing for this NIT, which leads straight to an empty creation
    // form.
    searchNit("7654321");
    ASSERT_TRUE(shown(dialog().creationSection()));
    EXPECT_FALSE(dialog().createButton()->isEnabled()); // no first name yet
    // Blanks do not count as a first name. They stay in the field, so it reads two spaces and
    // Marta in the end, yet the request carries a trimmed Marta.
    QTest::keyClicks(dialog().firstNameField(), QStringLiteral("  "));
    EXPECT_FALSE(dialog().createButton()->isEnabled());
    QTest::keyClicks(dialog().firstNameField(), QStringLiteral("Marta"));
    EXPECT_TRUE(dialog().createButton()->isEnabled());
    EXPECT_EQ(dialog().prefixField()->text(), QStringLiteral("+502"));
    dialog().prefixField()->selectAll();
    QTest::keyClicks(dialog().prefixField(), QStringLiteral("+503"));
    // The check box's label follows the prefix as it is typed, so the cashier sees which prefix
    // the generated number will get.
    EXPECT_EQ(dialog().noPhoneBox()->text(), QStringLiteral("Sin teléfono — generar uno con +503"));
    // Typed before the box is ticked, to show that the generated number takes the place of a phone
    // already entered.
    QTest::keyClicks(dialog().phoneField(), QStringLiteral("5555"));
    dialog().noPhoneBox()->click();
    EXPECT_FALSE(dialog().phoneField()->isEnabled());

    QTest::mouseClick(dialog().createButton(), Qt::LeftButton);
    VDR_WAIT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id(), 77);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Marta Gómez"));
    // Takes the last request as the creation; the method check right after stops the test if some
    // other request came later.
    const RecordedRequest& post = server.requests().back();
    ASSERT_EQ(post.method, QByteArray("POST"));
    const json::object body = json::parse(post.body.toStdString()).as_object();
    const QString mobile = QString::fromStdString(std::string(body.at("mobile").as_string()));
    EXPECT_TRUE(mobile.startsWith(QStringLiteral("+503"))) << mobile.toStdString();
    EXPECT_EQ(mobile.size(), 12); // the prefix and eight digits, not the typed 5555
    // The NIT that was searched becomes the new customer's code, without being typed again in the
    // form.
    EXPECT_EQ(body.at("contact_id"), json::value("7654321"));
    EXPECT_EQ(body.at("first_name"), json::value("Marta"));

    // The prefix survives the pick; everything else starts again.
    open();
    EXPECT_EQ(dialog().nitField()->text(), QString());
    EXPECT_EQ(dialog().model().dialPrefix, QStringLiteral("+503"));
    EXPECT_FALSE(dialog().model().noPhone);
}

TEST_F(CustomerDeskTest, NameSearchFromTwoCharactersCachedPerText) {
    nameResults =
        R"({"data":[{"id":3,"name":"Juana Ruiz","mobile":"+50255550000"},{"id":4,"name":"Julio Paz"}]})";
    open();
    QTest::keyClicks(dialog().nameSearchField(), QStringLiteral("J"));
    // Gives a request sent too early the time to reach the server; without the pause the count of
    // 0 would prove little.
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("/connector/api/contactapi"), 0);
    EXPECT_FALSE(shown(dialog().resultsList()));
    EXPECT_FALSE(shown(dialog().noMatchesLine()));

    QTest::keyClicks(dialog().nameSearchField(), QStringLiteral("u"));
    // The second letter is enough: the search starts from typing alone, with no button to press.
    VDR_WAIT_TRUE(shown(dialog().resultsList()));
    QAbstractItemModel* rows = dialog().resultsList()->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data(ui::ActionListRole::Subtitle).toString(),
              QStringLiteral("+50255550000"));
    // A contact without a mobile has an empty subtitle rather than a placeholder.
    EXPECT_EQ(rows->index(1, 0).data(ui::ActionListRole::Subtitle).toString(), QString());
    // The target is parsed as a URL, so the comparison does not depend on how the query is
    // encoded.
    const QUrlQuery query(QUrl(QString::fromUtf8(server.requests().back().target)).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name")), QStringLiteral("Ju"));

    // Back to a text searched a moment ago: answered from the cache.
    nameResults = R"({"data":[]})";
    // The server's name answer is already empty at this point. The rows that come back after
    // Backspace can therefore only be the cached ones for Ju.
    QTest::keyClicks(dialog().nameSearchField(), QStringLiteral("x"));
    VDR_WAIT_TRUE(shown(dialog().noMatchesLine()));
    EXPECT_EQ(dialog().noMatchesLine()->text(), QStringLiteral("Sin coincidencias."));
    // Counted after the search for Jux has been answered, so one more request would mean that Ju
    // had been asked again.
    const int asked = requestsTo("/connector/api/contactapi");
    QTest::keyClick(dialog().nameSearchField(), Qt::Key_Backspace);
    VDR_WAIT_TRUE(shown(dialog().resultsList()));
    EXPECT_EQ(requestsTo("/connector/api/contactapi"), asked);

    clickRow(dialog().resultsList(), 1);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].name(), QStringLiteral("Julio Paz"));
    open();
    EXPECT_EQ(dialog().nameSearchField()->text(), QString());
    EXPECT_FALSE(shown(dialog().resultsList()));
}

TEST_F(CustomerDeskTest, FieldsAreNamedByTheirTextAndTakeTextFromTheAccessibilityLayer) {
    open();
    const std::pair<QWidget*, const char*> named[] = {
        {dialog().nitField(), "Ingresa el NIT"},   {dialog().searchButton(), "Buscar"},
        {dialog().firstNameField(), "Nombre *"},   {dialog().lastNameField(), "Apellido"},
        {dialog().phoneField(), "Teléfono"},       {dialog().emailField(), "Correo"},
        {dialog().createButton(), "Crear y usar"}, {dialog().nameSearchField(), "Nombre del cliente…"},
    };
    // Asks the accessibility interface, as a screen reader does, so the test also covers names
    // that are derived from a placeholder or a label.
    for (const auto& [widget, name] : named)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name),
                  QString::fromUtf8(name));

    customersByCode = R"({"data":[{"id":5,"name":"Tienda La Esquina","contact_id":"1234567"}]})";
    setThroughAccessibility(dialog().nitField(), QStringLiteral("1234567"));
    EXPECT_TRUE(dialog().searchButton()->isEnabled());
    // Presses the button through its accessibility action, with no mouse event involved.
    QAccessible::queryAccessibleInterface(dialog().searchButton())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_TRUE(shown(dialog().existingBox()));

    // The scripted answer still holds only the customer 1234567. That is no exact match for
    // 7654321, so the creation form is available for the next step.
    searchNit("7654321");
    setThroughAccessibility(dialog().firstNameField(), QStringLiteral("Marta"));
    EXPECT_TRUE(dialog().createButton()->isEnabled());

    nameResults = R"({"data":[{"id":3,"name":"Juana Ruiz"}]})";
    setThroughAccessibility(dialog().nameSearchField(), QStringLiteral("Jua"));
    VDR_WAIT_TRUE(shown(dialog().resultsList()));
    // A found customer is a pressable row named by what it shows.
    QAccessibleInterface* row = dialog().resultsList()->accessibleRow(0);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Juana Ruiz"));
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_EQ(chosen.size(), 1u); // the press acts once the layer's call has returned
    EXPECT_EQ(chosen[0].id(), 3);
}

TEST_F(CustomerDeskTest, ANitWithoutDigitsTakesTheFinalConsumerAndClosingResets) {
    // The final consumer is handed to the bar beforehand, and that is why the pick below needs no
    // request at all.
    bar->setFinalConsumer(
        Contact(json::object{{"id", 1}, {"name", "Consumidor Final"}, {"contact_id", "CF"}}));
    open();
    // C/F has no digit to look up, so Enter takes the final consumer. The pick is checked without
    // waiting because no answer is involved.
    typeNit("C/F");
    QTest::keyClick(dialog().nitField(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id(), 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Consumidor Final"));

    // The cross closes without a pick and empties the dialog.
    open();
    typeNit("123");
    // Two characters are enough to start a name search, so the dialog may be closed while that
    // search is still running.
    QTest::keyClicks(dialog().nameSearchField(), QStringLiteral("Ma"));
    QTest::mouseClick(dialog().panel()->findChild<QPushButton*>(QStringLiteral("modalClose")),
                      Qt::LeftButton);
    EXPECT_FALSE(dialog().isOpen());
    // Still the one pick from the first half of the test: closing with the cross reports nothing.
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(dialog().model().nit(), QString());
    EXPECT_EQ(dialog().model().nameSearch(), QString());
}
