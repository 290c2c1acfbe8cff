#pragma once

// What the expenses screen shows and sends, free of widgets: the rows and the detail of an
// expense, and the new-expense form read into the body of a create.

#include "lib/auth.h"
// expense.h names ErpUser without including its header.
#include "lib/erp/business.h"
#include "lib/erp/expense.h"
#include "lib/money.h"
#include "lib/query/query_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace vdr {

inline constexpr char kExpensesKey[] = "expenses";
inline constexpr char kExpenseCategoriesKey[] = "expense-cats";
inline constexpr int kExpensePageSize = 50;

// The list row: category, else reference, else "Gasto #{id}".
QString expenseTitle(const Expense& expense);
// The date (first ten characters), then " · " and the note when there is one.
QString expenseSubtitle(const Expense& expense);
Money expenseAmount(const Expense& expense);

// The detail dialog's title: the reference, else "Gasto #{id}".
QString expenseDetailTitle(const Expense& expense);
struct DetailRow {
    QString label;
    QString value;
    bool operator==(const DetailRow&) const = default;
};
// "Categoría", "Fecha", "Estado de pago", then "Para" and "Nota" when they apply.
std::vector<DetailRow> expenseDetailRows(const Expense& expense);

// The new-expense form as typed: every member is the field's text (ids as text, empty = none).
struct ExpenseForm {
    QString amount;
    QString category;
    QString note;
    QString location;
    QString forUser;
    QString ref;
};

// "Registrar gasto" waits for an amount.
bool expenseFormReady(const ExpenseForm& form);

// The form read into the body to send, or the line to show instead. An amount that is not a
// plain positive amount is refused here: the server would otherwise book a zero or negative
// expense, or a number the person never meant.
std::variant<NewExpense, QString> readExpenseForm(const ExpenseForm& form,
                                                  const std::vector<AuthLocation>& locations,
                                                  const QString& timestamp);

QCoro::Task<boost::json::value> fetchExpenses();
QCoro::Task<boost::json::value> fetchExpenseCategories();

// Creates the expense with the submission's key, so that a retry after an unclear failure does not
// book it twice. Fails unless the answer names the new expense.
QCoro::Task<boost::json::value> submitExpense(NewExpense expense, std::string idempotencyKey);

// The line shown when saving failed: the server's message, else "No se pudo registrar el gasto.".
QString expenseSaveErrorText(std::exception_ptr error);

} // namespace vdr
