// Expenses and users in the whole program against erp-sim: what a manager records and changes
// reaches the server once, and a cashier gets no write the server would refuse.

#include "components/shell/app_shell.h"
#include "components/ui/button.h"
#include "features/expenses/expense_rows.h"
#include "features/expenses/expenses_screen.h"
#include "features/users/user_cards.h"
#include "features/users/users_screen.h"
#include "lib/dates.h"
#include "lib/json_util.h"
#include "lib/money.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The helpers here come in two kinds: some read the server directly, and one drives the users
// screen. The readers log in to the simulator on their own, apart from the user signed in to the
// program, so a check sees what the server stored and not what a screen shows.
class ExpensesUsersE2E : public ProgramTest {
protected:
    // The expenses on the server whose note is `note`.
    json::array expensesNoted(const std::string& note) {
        const auto session = sim().login();
        // Asks for one page of up to 200 expenses and follows no further page, so an expense
        // outside that page would count as not booked.
        const json::value answer = sim().get("connector/api/expense?per_page=200", session).json();
        json::array out;
        // The note may be absent or null: `if_contains` gives a null pointer for a missing key,
        // and `is_string` has to come before `get_string`, which does not check the type itself.
        for (const json::value& e : answer.at("data").as_array())
            if (const json::value* n = e.as_object().if_contains("additional_notes");
                n && n->is_string() && n->get_string() == note)
                out.push_back(e);
        return out;
    }
    json::object serverUser(const std::string& username) {
        const auto session = sim().login();
        const json::value answer = sim().get("connector/api/user", session).json();
        for (const json::value& u : answer.at("data").as_array())
            if (u.at("username") == username.c_str())
                return u.as_object();
        // An unknown username gives an empty object, on which the callers' `at("last_name")`
        // throws and so fails the test.
        return {};
    }
    // False means that the grid, the named card or the opened form did not appear in time.
    bool openUserCard(const QString& name) {
        auto* grid = waitForWidget<UserGridView>(QStringLiteral("usersGrid"));
        if (!grid)
            return false;
        // The cast is unchecked: it relies on the grid named `usersGrid` using a `UserCardsModel`.
        auto* cards = static_cast<UserCardsModel*>(grid->model());
        const bool found = QTest::qWaitFor(
            [&] {
                // The row count is read again on each poll, so cards that load late are found.
                // Activating inside the same pass keeps the index valid, and returning true ends
                // the wait, so the card is activated once.
                for (int i = 0; i < cards->rowCount(); ++i)
                    if (cards->index(i).data().toString() == name) {
                        grid->activateRow(i);
                        return true;
                    }
                return false;
            },
            kWaitMs);
        return found && waitForWidget<QWidget>(QStringLiteral("editUserEmail")) != nullptr;
    }
};

} // namespace

TEST_F(ExpensesUsersE2E, AnExpenseRecordedOnceReachesTheServerInCents) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/expenses")));
    auto* screen = waitForWidget<ExpensesScreen>();
    ASSERT_NE(screen, nullptr);
    VDR_WAIT_TRUE(screen->rows()->rowCount() > 0);

    // The first attempt gets no answer; the same submission sent again is booked once.
    sim().dropNext("connector/api/expense$", 1, "POST");
    ASSERT_TRUE(clickButton(QStringLiteral("Nuevo gasto")));
    ASSERT_TRUE(typeInto(QStringLiteral("Monto *"), QStringLiteral("125.50")));
    // The categories load when the dialog opens.
    ASSERT_NE(waitForWidget<QComboBox>([](QComboBox* c) {
                  // The box can exist before its entries do. `findText` gives -1 until "Alquiler"
                  // is loaded, and choosing earlier would find nothing to pick.
                  return c->accessibleName() == QStringLiteral("Categoría") &&
                         c->findText(QStringLiteral("Alquiler")) >= 0;
              }),
              nullptr);
    ASSERT_TRUE(choose(QStringLiteral("Categoría"), QStringLiteral("Alquiler")));
    ASSERT_TRUE(typeInto(QStringLiteral("¿De qué fue el gasto? (nota)"), QStringLiteral("Estantes e2e")));
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar gasto")));
    // Waiting for the error makes sure the first attempt has ended before the button is pressed
    // again.
    ASSERT_NE(waitForWidget<QWidget>([](QWidget* w) {
                  return w->objectName() == QStringLiteral("expenseError") &&
                         w->property("text").toString() == QStringLiteral("No se pudo registrar el gasto.");
              }),
              nullptr);
    // Nothing is retyped: the dialog stayed open with its amount, category and note, so this press
    // repeats the same submission.
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar gasto")));
    ASSERT_TRUE(waitForNoWidget<QWidget>(
        [](QWidget* w) { return w->objectName() == QStringLiteral("expenseAmount"); }));

    const json::array booked = expensesNoted("Estantes e2e");
    // Zero would mean the retry was not booked, two that both attempts were.
    ASSERT_EQ(booked.size(), 1u);
    // Compared as whole cents: 125.50 becomes 12550.
    EXPECT_EQ(Money::fromWire(Num(booked[0].at("final_total"))).cents(), 12550);
    EXPECT_EQ(booked[0].at("expense_category").at("name"), "Alquiler");
    // The list reloads with it at the top, as the server orders it.
    VDR_WAIT_TRUE(screen->rows()->rowCount() > 0 &&
                  screen->rows()->index(0).data(Qt::AccessibleTextRole).toString() ==
                      QStringLiteral("Alquiler, %1 · Estantes e2e, Q 125.50").arg(today()));
}

TEST_F(ExpensesUsersE2E, AManagersChangeToAUserReachesTheServer) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/users")));
    ASSERT_TRUE(openUserCard(QStringLiteral("Luis Pérez")));
    ASSERT_TRUE(typeInto(QStringLiteral("Apellido"), QStringLiteral("Gomez")));
    ASSERT_TRUE(clickButton(QStringLiteral("Guardar")));
    // `serverUser` reads once without polling, so the form must have closed before the server is
    // asked.
    ASSERT_TRUE(waitForNoWidget<QWidget>(
        [](QWidget* w) { return w->objectName() == QStringLiteral("editUserEmail"); }));
    EXPECT_EQ(serverUser("cajero2").at("last_name"), "Gomez");
    auto* screen = waitForWidget<UsersScreen>();
    // The cards are scanned anew on each try, until "Luis Pérez" has become "Luis Gomez" in the
    // list.
    VDR_WAIT_TRUE([&] {
        for (int i = 0; i < screen->cards()->rowCount(); ++i)
            if (screen->cards()->index(i).data().toString() == QStringLiteral("Luis Gomez"))
                return true;
        return false;
    }());
}

TEST_F(ExpensesUsersE2E, ACashierSeesOnlyWhatTheRightsAllow) {
    ASSERT_TRUE(signIn("cajero", "cajero123"));
    const std::vector<QString> ids = shell()->sidebarModuleIds();
    const auto has = [&](const char* id) {
        return std::find(ids.begin(), ids.end(), QString::fromLatin1(id)) != ids.end();
    };
    EXPECT_TRUE(has("expenses"));
    EXPECT_TRUE(has("users"));
    EXPECT_FALSE(has("sales"));
    EXPECT_FALSE(has("ageing"));

    ASSERT_TRUE(openModule(QStringLiteral("/users")));
    ASSERT_TRUE(openUserCard(QStringLiteral("Ana Morales")));
    EXPECT_NE(waitForWidget<QWidget>(QStringLiteral("editUserReadOnly")), nullptr);
    // The read-only mark is awaited first, so the missing button is checked on an opened form;
    // before that the check would pass with nothing on screen.
    EXPECT_TRUE(waitForNoWidget<ui::Button>(
        [](ui::Button* b) { return b->text() == QStringLiteral("Guardar"); }, 200));
    ASSERT_TRUE(clickButton(QStringLiteral("Cancelar")));
    // "Ana Morales" is the user `admin`; her last name must be unchanged after the cashier
    // cancels.
    EXPECT_EQ(serverUser("admin").at("last_name"), "Morales");
}
