/*
 * Checks how an expense read from server JSON turns into list and detail texts, how a typed form
 * turns into the create body or a refusal line, and what the list and create calls send. The text
 * and form functions are called directly on parsed JSON with a fixed timestamp, while the wire
 * cases run against the scripted loopback server of the shared fixture. There an answer is queued
 * before the call that consumes it, and recorded requests are cleared between operations because
 * the fixture's accessors expect exactly one.
 */
#include "erp_wire_support.h"
#include "features/expenses/expense_model.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace vdr;
using namespace vdr::test;

namespace {

// Text that does not parse is recorded as a failure by J(), so a typo in a case is not mistaken
// for an empty expense.
Expense expense(std::string_view json) {
    return Expense(J(json));
}

// Order matters: the form falls back to the first entry, id 4, so a test that picks id 7 proves
// the choice was honoured and not defaulted.
std::vector<AuthLocation> locations() {
    return {AuthLocation(J(R"({"id":4,"name":"Centro"})")), AuthLocation(J(R"({"id":7,"name":"Norte"})"))};
}

// Handed to the form reader as the moment of saving, so the expected transaction_date can be
// written out as a constant.
const QString kStamp = QStringLiteral("2024-05-02 14:03:09");

} // namespace

// The title falls back from category name to reference to "Gasto #id". The subtitle is the day
// alone unless the note holds more than blanks.
TEST(ExpenseRows, TitleSubtitleAndAmount) {
    struct Case {
        const char* json;
        const char* title;
        const char* subtitle;
        // Whole cents compare exactly: "1500.50" gives 150050, the number 12 gives 1200, and the
        // unreadable "x" gives 0.
        qint64 cents;
    } cases[] = {
        {R"({"id":3,"expense_category":{"name":"Alquiler"},"ref_no":"GA-1","transaction_date":"2024-05-01 10:00:00","final_total":"1500.50","additional_notes":"Mayo"})",
         "Alquiler", "2024-05-01 · Mayo", 150050},
        {R"({"id":4,"expense_category":null,"ref_no":"GA-2","transaction_date":"2024-05-02T08:00:00","final_total":12})",
         "GA-2", "2024-05-02", 1200},
        {R"({"id":5,"transaction_date":"2024-05-03 09:00:00","final_total":"0.1","additional_notes":"  "})",
         "Gasto #5", "2024-05-03", 10},
        // A numeric reference still reads as the reference.
        {R"({"id":6,"ref_no":77,"transaction_date":"2024-05-04","final_total":"x"})", "77", "2024-05-04", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Expense e = expense(c.json);
        EXPECT_EQ(expenseTitle(e), QString::fromUtf8(c.title));
        EXPECT_EQ(expenseSubtitle(e), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(expenseAmount(e).cents(), c.cents);
    }
}

TEST(ExpenseDetail, RowsFollowWhatTheExpenseCarries) {
    const Expense full = expense(
        R"({"id":9,"ref_no":"GA-9","transaction_date":"2024-05-01T10:15:42","final_total":"20","payment_status":"paid",
            "expense_category":{"name":"Luz"},"expense_for":{"id":2,"first_name":"Ana","surname":"Morales"},
            "additional_notes":"Recibo de abril"})");
    EXPECT_EQ(expenseDetailTitle(full), QStringLiteral("GA-9"));
    // The whole list is compared, so row order and extra rows count too. The time is cut to
    // minutes (10:15:42 becomes 10:15) and first name and surname are joined.
    EXPECT_EQ(expenseDetailRows(full), (std::vector<DetailRow>{{"Categoría", "Luz"},
                                                               {"Fecha", "2024-05-01 10:15"},
                                                               {"Estado de pago", "Pagado"},
                                                               {"Para", "Ana Morales"},
                                                               {"Nota", "Recibo de abril"}}));

    // An empty list for the person is no person; an unknown status is shown as it comes.
    const Expense bare = expense(R"({"id":11,"final_total":1,"payment_status":"due","expense_for":[]})");
    EXPECT_EQ(expenseDetailTitle(bare), QStringLiteral("Gasto #11"));
    // Category and date keep their rows with a dash when absent; the person and note rows are left
    // out instead.
    EXPECT_EQ(expenseDetailRows(bare),
              (std::vector<DetailRow>{{"Categoría", "—"}, {"Fecha", "—"}, {"Estado de pago", "due"}}));

    const Expense nameless = expense(R"({"id":12,"final_total":1,"expense_for":{"id":3}})");
    // A person with an id but no name still gets a row. back() finds it because this expense has
    // no note, which would come after it.
    EXPECT_EQ(expenseDetailRows(nameless).back(), (DetailRow{"Para", "—"}));
    const Expense named =
        expense(R"({"id":13,"final_total":1,"expense_for":{"id":3,"name":"Luis","first_name":"L"}})");
    // A ready-made name wins over first_name.
    EXPECT_EQ(expenseDetailRows(named).back(), (DetailRow{"Para", "Luis"}));
}

TEST(ExpenseForm, ReadsIntoTheCreateBody) {
    ExpenseForm form;
    form.amount = QStringLiteral("125.5");
    form.ref = QStringLiteral("  F-1 ");
    form.note = QStringLiteral(" Papel ");
    const auto read = readExpenseForm(form, locations(), kStamp);
    // The result holds either the expense or the refusal text. The streamed part is evaluated only
    // when the assertion fails, so std::get<QString> does not throw on success.
    ASSERT_TRUE(std::holds_alternative<NewExpense>(read)) << std::get<QString>(read).toStdString();
    // No location chosen: the session's first; no category or person: left out.
    EXPECT_EQ(json::value(std::get<NewExpense>(read).toJson()),
              J(R"({"location_id":4,"final_total":125.5,"transaction_date":"2024-05-02 14:03:09",
                   "ref_no":"F-1","additional_notes":"Papel",
                   "payment":[{"amount":125.5,"method":"cash","account_id":null}]})"));

    // Filled by position: the amount, category 2, location 7 and person 5, with the other two
    // fields empty and so absent from the body. The comma groups thousands here: "1,250.75" is
    // sent as 1250.75.
    form = {QStringLiteral("1,250.75"), QStringLiteral("2"), {},
            QStringLiteral("7"),        QStringLiteral("5"), {}};
    const NewExpense chosen = std::get<NewExpense>(readExpenseForm(form, locations(), kStamp));
    EXPECT_EQ(json::value(chosen.toJson()),
              J(R"({"location_id":7,"final_total":1250.75,"transaction_date":"2024-05-02 14:03:09",
                   "expense_category_id":2,"expense_for":5,
                   "payment":[{"amount":1250.75,"method":"cash","account_id":null}]})"));
}

// Two refusals are told apart: a well-formed zero gets the must-be-positive line, while a minus
// sign, letters, an exponent or a misplaced comma gets the field's hint. So "12,5" is refused and
// not read as 12.5 or 125.
TEST(ExpenseForm, RefusesAmountsThatAreNotAPositiveAmount) {
    const QString notPositive = QStringLiteral("El monto del gasto debe ser mayor que cero.");
    struct Case {
        const char* amount;
        QString line;
    } cases[] = {{"0", notPositive},         {"0.00", notPositive},       {"-5", amountFieldHint()},
                 {"abc", amountFieldHint()}, {"12,5", amountFieldHint()}, {"1e3", amountFieldHint()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        ExpenseForm form;
        form.amount = QString::fromUtf8(c.amount);
        const auto read = readExpenseForm(form, locations(), kStamp);
        ASSERT_TRUE(std::holds_alternative<QString>(read));
        EXPECT_EQ(std::get<QString>(read), c.line);
    }
    // Readiness asks for a non-blank amount, not a valid one: "0" passes here and is refused by
    // readExpenseForm.
    EXPECT_FALSE(expenseFormReady(ExpenseForm{}));
    EXPECT_FALSE(expenseFormReady(ExpenseForm{QStringLiteral("  ")}));
    EXPECT_TRUE(expenseFormReady(ExpenseForm{QStringLiteral("0")}));
}

TEST(ExpenseSaveError, ServerMessageElseFixedText) {
    // A server error brings its own explanation. Being offline or hitting another exception gives
    // the fixed line, so the internal text "no id" is not shown.
    EXPECT_EQ(expenseSaveErrorText(std::make_exception_ptr(ApiError(422, "La sucursal no existe."))),
              QStringLiteral("La sucursal no existe."));
    EXPECT_EQ(expenseSaveErrorText(std::make_exception_ptr(OfflineError())),
              QStringLiteral("No se pudo registrar el gasto."));
    EXPECT_EQ(expenseSaveErrorText(std::make_exception_ptr(std::runtime_error("no id"))),
              QStringLiteral("No se pudo registrar el gasto."));
}

struct ExpenseWire : ErpWireTest {};

TEST_F(ExpenseWire, ListAndCreateRequests) {
    answer(R"({"data":[{"id":2},{"id":1}]})");
    const json::value rows = run(fetchExpenses());
    EXPECT_EQ(target(), "/connector/api/expense?per_page=50");
    EXPECT_EQ(rows, J(R"([{"id":2},{"id":1}])")); // the server's order

    clear();
    answer(R"({"data":{"id":40}})");
    NewExpense e;
    e.location_id = 1;
    e.final_total = 10;
    e.transaction_date = kStamp;
    // The second argument travels inside the body as idempotency_key. This hand-built expense has
    // no payment set, and none is sent.
    run(submitExpense(e, "key-1"));
    EXPECT_EQ(sent().method, QByteArray("POST"));
    EXPECT_EQ(target(), "/connector/api/expense");
    EXPECT_EQ(*sentBody(), J(R"({"location_id":1,"final_total":10,"transaction_date":"2024-05-02 14:03:09",
                                 "idempotency_key":"key-1"})"));

    // A success status without the new expense is a failure, not "guardado".
    clear();
    answer(R"({"data":[]})");
    EXPECT_THROW(run(submitExpense(e, "key-2")), std::runtime_error);
}
