// Gastos and Usuarios: each list loading, with data, empty and failed; their dialogs; the
// window at its minimum size.

// The shared tour header leans on these being seen first.
#include "components/ui/action_list.h"
#include "components/ui/input.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/expenses/expenses_screen.h"
#include "features/expenses/new_expense_dialog.h"
#include "features/users/users_screen.h"
#include "host/app_identity.h"
#include "tour_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace vdr::tour {
namespace {

// Drives the expenses and users screens into one state for each entry of kExpenseUserShots. An
// entry pairs a name with a function that sets the state up, and the loading entries add a second
// function that waits for the held answer. openExpenses and openUsers sign in, navigate and wait
// for rows. The two accessors return null while there is no shell or another screen is current, so
// the waits test the pointer before reading rows. Delays and failures are set on the simulator
// before the navigation whose request they must catch.
ExpensesScreen* expenses(Tour& t) {
    return t.app().shell() ? qobject_cast<ExpensesScreen*>(t.app().shell()->currentScreen()) : nullptr;
}
UsersScreen* users(Tour& t) {
    return t.app().shell() ? qobject_cast<UsersScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

void openExpenses(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/expenses");
    // The screen is looked up again at each poll, because it becomes current only some time after
    // open().
    VDR_WAIT_TRUE_T(expenses(t) && expenses(t)->rows()->rowCount() > 0, kWait);
    t.settle();
}

void openUsers(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/users");
    VDR_WAIT_TRUE_T(users(t) && users(t)->cards()->rowCount() > 0, kWait);
    t.settle();
}

const std::vector<Shot> kExpenseUserShots{
    {"60-expenses", openExpenses},
    {"60b-expenses-minimum-size",
     [](Tour& t) {
         // Resized before the screen opens, so it is laid out at the minimum size from the start.
         // The check for cut content comes last because it needs the loaded rows in place.
         t.app().resize(host::kMinimumWindowSize);
         openExpenses(t);
         expectNothingCut(t, expenses(t));
     }},
    {"61-expenses-loading",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         // Set after sign-in and before open(), so that it is there for the screen's own request.
         // openExpenses would not do here: its wait for rows would outlast the loading state.
         t.sim().delayNext("/connector/api/expense$", 2500);
         t.open("/expenses");
     },
     [](Tour& t) {
         VDR_WAIT_TRUE_T(expenses(t) && expenses(t)->rows()->rowCount() > 0, kWait);
     }},
    {"62-expenses-empty",
     [](Tour& t) {
         // A successful answer with an empty data array, so the screen has nothing to list without
         // having failed. openExpenses cannot be used, since its wait needs at least one row.
         t.sim().failNext("/connector/api/expense$", 200, 1,
                          boost::json::object{{"data", boost::json::array{}}});
         t.signIn("admin", "admin123");
         t.open("/expenses");
         t.settle(600);
     }},
    {"63-expenses-error",
     [](Tour& t) {
         // Four failures rather than one, so that a retry by the client fails as well.
         t.sim().failNext("/connector/api/expense$", 500, 4);
         t.signIn("admin", "admin123");
         t.open("/expenses");
         t.settle(1200);
     }},
    {"64-expenses-new",
     [](Tour& t) {
         openExpenses(t);
         expenses(t)->newExpenseDialog()->open();
         t.settle(600);
         // Submitting an amount of 0 shows how the form answers it. Both widgets are found by
         // object name, and a renamed one skips its step without failing the shot.
         if (auto* amount = t.app().findChild<QLineEdit*>(QStringLiteral("expenseAmount")))
             amount->setText(QStringLiteral("0"));
         if (auto* submit = t.app().findChild<QPushButton*>(QStringLiteral("expenseSubmit")))
             submit->click();
     }},
    {"65-expenses-detail",
     [](Tour& t) {
         openExpenses(t);
         if (auto* list = t.app().findChild<ui::ActionList*>(QStringLiteral("expensesList")))
             list->activateRow(0);
     }},
    {"70-users", openUsers},
    {"70b-users-minimum-size",
     [](Tour& t) {
         t.app().resize(host::kMinimumWindowSize);
         openUsers(t);
         expectNothingCut(t, users(t));
     }},
    {"71-users-loading",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         t.sim().delayNext("/connector/api/user$", 2500);
         t.open("/users");
     },
     [](Tour& t) {
         VDR_WAIT_TRUE_T(users(t) && users(t)->cards()->rowCount() > 0, kWait);
     }},
    {"72-users-empty",
     [](Tour& t) {
         // The users load first and a search that matches nobody then empties the grid, so this is
         // the empty result of a filter and not of the server.
         openUsers(t);
         if (auto* search = t.app().findChild<QLineEdit*>(QStringLiteral("usersSearch")))
             search->setText(QStringLiteral("nadie así"));
     }},
    {"73-users-error",
     [](Tour& t) {
         t.sim().failNext("/connector/api/user$", 500, 4);
         t.signIn("admin", "admin123");
         t.open("/users");
         t.settle(1200);
     }},
    {"74-users-edit",
     [](Tour& t) {
         openUsers(t);
         // Row 1 is the second card. openUsers waits for just one, so this relies on the seeded
         // data holding two or more.
         if (auto* grid = t.app().findChild<UserGridView*>(QStringLiteral("usersGrid")))
             grid->activateRow(1);
     }},
};

} // namespace

// The prefix must differ from that of every other instantiation of ScreenTour in the same test
// program.
INSTANTIATE_TEST_SUITE_P(ExpensesUsers, ScreenTour, ::testing::ValuesIn(kExpenseUserShots), shotName);

} // namespace vdr::tour
