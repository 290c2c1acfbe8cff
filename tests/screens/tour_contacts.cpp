// Contacts and ageing in the screenshot tour: each screen loading, with data, empty and failed,
// the new-contact dialog and the account view, and a narrow window.

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "features/contacts/contacts_screen.h"
#include "features/contacts/new_contact_modal.h"
#include "features/dashboard/dashboard_widgets.h"
#include "screens/tour_support.h"

#include <QLineEdit>
#include <QTableView>

namespace vdr::tour {

namespace {

template <typename S> S* current(Tour& t) {
    // The result is null both when there is no shell yet and when another screen is showing,
    // because qobject_cast fails quietly on a different type. The waits below rely on that to poll
    // safely during navigation.
    return t.app().shell() ? qobject_cast<S*>(t.app().shell()->currentScreen()) : nullptr;
}

ContactsScreen* contactsWithRows(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/contacts");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The screen is looked up again on each poll, since it does not exist until the
            // navigation has happened. The rows then prove that the data has arrived.
            return bool(current<ContactsScreen>(t) && current<ContactsScreen>(t)->model().rowCount() > 0);
        },
        kWait));
    t.settle();
    return current<ContactsScreen>(t);
}

AgeingScreen* ageingLoaded(Tour& t, AgeingTab tab = AgeingTab::Receivables) {
    t.signIn("gerente", "gerente123");
    t.open("/ageing");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(current<AgeingScreen>(t)); }, kWait));
    current<AgeingScreen>(t)->setTab(tab);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bool(current<AgeingScreen>(t)->table()->state() != ui::AsyncListView::State::Loading); },
        kWait));
    t.settle();
    return current<AgeingScreen>(t);
}

const std::vector<Shot> kContactShots = {
    {"60-contacts-customers",
     [](Tour& t) {
         contactsWithRows(t);
     }},
    {"61-contacts-loading",
     [](Tour& t) {
         // The delay is in place before the sign-in, so the contacts screen cannot get its answer
         // ahead of it.
         t.sim().delayNext("/connector/api/contactapi", 2500, 1);
         t.signIn("admin", "admin123");
         t.open("/contacts");
     },
     [](Tour& t) {
         // 3000 ms outlasts the 2500 ms delay, so the late answer lands before the tour is torn
         // down.
         t.settle(3000);
     }},
    {"62-contacts-error",
     [](Tour& t) {
         // Every contact read fails: the landing screen may read contacts before this one does.
         t.sim().failNext("/connector/api/contactapi", 500, -1);
         t.signIn("admin", "admin123");
         t.open("/contacts");
         VDR_WAIT_TRUE_T(current<ContactsScreen>(t) &&
                             current<ContactsScreen>(t)->list()->state() == ui::AsyncListView::State::Error,
                         kWait);
     }},
    {"63-contacts-empty-search",
     [](Tour& t) {
         // No demo contact is expected to match this text, which leaves the list in its empty
         // state after a search.
         contactsWithRows(t)->setSearch(QStringLiteral("zzzz"));
         t.settle();
     }},
    {"64-contacts-suppliers",
     [](Tour& t) {
         ContactsScreen* s = contactsWithRows(t);
         s->setKind(ContactKind::Supplier);
         VDR_WAIT_TRUE_T(s->model().rowCount() > 0, kWait);
         t.settle();
     }},
    {"65-contacts-new-customer-lookup",
     [](Tour& t) {
         ContactsScreen* s = contactsWithRows(t);
         s->newButton()->click();
         t.settle();
         // The dialog's fields are searched from the window, not from the contacts screen, and
         // told apart by placeholder text. The visibility test skips fields of the same kind that
         // are not on show.
         for (QLineEdit* f : s->window()->findChildren<QLineEdit*>())
             if (f->isVisible() && f->placeholderText() == QStringLiteral("NIT (opcional)"))
                 f->setText(QStringLiteral("7654321-8"));
         for (QAbstractButton* b : s->window()->findChildren<QAbstractButton*>())
             if (b->isVisible() && b->text() == QStringLiteral("Consultar"))
                 b->click();
         // The lookup can end in a message or in a contact that already has this NIT, and either
         // one counts as an answer.
         VDR_WAIT_TRUE_T(!s->newContactModal()->lookupMessage().isEmpty() ||
                             s->newContactModal()->duplicate().has_value(),
                         kWait);
         t.settle();
     }},
    {"66-contacts-account",
     [](Tour& t) {
         ContactsScreen* s = contactsWithRows(t);
         s->setSearch(QStringLiteral("76543218"));
         s->list()->list()->activateRow(0);
         // The picture waits for the account's data, so it does not show the view while loading.
         VDR_WAIT_TRUE_T(!s->detailModal()->isLoading(), kWait);
         t.settle(500);
     }},
    {"67-contacts-narrow",
     [](Tour& t) {
         // The window is narrowed before the sign-in, so the screen is built at this width.
         t.app().resize(900, 700);
         contactsWithRows(t);
     }},
    {"70-ageing-receivables",
     [](Tour& t) {
         ageingLoaded(t);
     }},
    // The manager's landing screen reads sales too: a fault is set only once its reads have landed,
    // and it holds for every read, so the landing screen cannot use it up however slow the run.
    {"71-ageing-loading",
     [](Tour& t) {
         t.signIn("gerente", "gerente123");
         t.waitForDashboard(true);
         t.sim().delayNext("/connector/api/sell", 2500, -1);
         t.open("/ageing");
     },
     [](Tour& t) {
         t.settle(3000);
     }},
    {"72-ageing-error",
     [](Tour& t) {
         t.signIn("gerente", "gerente123");
         t.waitForDashboard(true);
         t.sim().failNext("/connector/api/sell", 503, -1);
         t.open("/ageing");
         // The check is on the query itself, which ends in error only after the request has truly
         // failed.
         VDR_WAIT_TRUE_T(current<AgeingScreen>(t) && current<AgeingScreen>(t)->query()->isError(), kWait);
         t.settle();
     }},
    {"73-ageing-payables",
     [](Tour& t) {
         ageingLoaded(t, AgeingTab::Payables);
     }},
    {"74-ageing-empty",
     [](Tour& t) {
         t.signIn("gerente", "gerente123");
         t.waitForDashboard(true);
         // A status of 200 with an empty data array is a valid answer, not a fault: failNext
         // serves here to replace the real sales, so the table reaches Empty instead of an error.
         t.sim().failNext("/connector/api/sell", 200, -1, json::object{{"data", json::array{}}});
         t.open("/ageing");
         VDR_WAIT_TRUE_T(current<AgeingScreen>(t) &&
                             current<AgeingScreen>(t)->table()->state() == ui::AsyncListView::State::Empty,
                         kWait);
         t.settle();
     }},
    {"75-ageing-account",
     [](Tour& t) {
         AgeingScreen* s = ageingLoaded(t);
         // Emitting the view's clicked signal for the first row opens the account without working
         // out where the row is on screen.
         s->tableView()->clicked(s->model().index(0, 0));
         VDR_WAIT_TRUE_T(!s->detailModal()->isLoading(), kWait);
         t.settle(500);
     }},
    {"76-ageing-narrow",
     [](Tour& t) {
         // The size is set before ageingLoaded signs in, so the table is laid out narrow from the
         // start.
         t.app().resize(900, 700);
         ageingLoaded(t);
     }},
};

} // namespace

// The prefix Contacts sets these tests apart from the other lists on ScreenTour, and covers the
// ageing shots too.
INSTANTIATE_TEST_SUITE_P(Contacts, ScreenTour, ::testing::ValuesIn(kContactShots), shotName);

} // namespace vdr::tour
