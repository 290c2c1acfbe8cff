/*
 * Holds the fetched expenses for the list view and writes them out as CSV. Rows and CSV lines take
 * their title and amount from the same expense_model functions, so both name an expense alike.
 * setExpenses() replaces the whole content at once, and its reset signal tells views and other
 * listeners to read again.
 */
#include "features/expenses/expense_rows.h"

#include "components/ui/action_list.h"
#include "features/expenses/expense_model.h"
#include "lib/csv_export.h"
#include "lib/money.h"

namespace vdr {

void ExpenseRowsModel::setExpenses(std::vector<Expense> expenses, QString currencySymbol) {
    beginResetModel();
    m_expenses = std::move(expenses);
    m_symbol = std::move(currencySymbol);
    endResetModel();
}

// Gives null for a row out of range, including the -1 of an invalid index, which data() relies on.
// The pointer holds until the next setExpenses().
const Expense* ExpenseRowsModel::at(int row) const {
    return row >= 0 && row < int(m_expenses.size()) ? &m_expenses[size_t(row)] : nullptr;
}

// A valid parent is itself a row, and rows of a flat list have no children.
int ExpenseRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_expenses.size());
}

QVariant ExpenseRowsModel::data(const QModelIndex& index, int role) const {
    const Expense* e = at(index.row());
    if (!e)
        return {};
    switch (role) {
    case ui::ActionListRole::Title:
        return expenseTitle(*e);
    case ui::ActionListRole::Subtitle:
        return expenseSubtitle(*e);
    case ui::ActionListRole::Trailing:
        return fmtMoney(expenseAmount(*e), m_symbol);
    case ui::ActionListRole::Clickable:
        return true;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2, %3")
            .arg(expenseTitle(*e), expenseSubtitle(*e), fmtMoney(expenseAmount(*e), m_symbol));
    default:
        return {};
    }
}

QByteArray expensesCsv(const std::vector<Expense>& expenses) {
    std::vector<CsvRow> rows;
    rows.reserve(expenses.size());
    // The amount goes in as Money, without the currency symbol that the list's text carries.
    for (const Expense& e : expenses)
        rows.push_back({expenseTitle(e), e.transactionDate().left(10),
                        e.additionalNotes().value_or(QString()).trimmed(), expenseAmount(e)});
    return csvDocument(
        {QStringLiteral("Gasto"), QStringLiteral("Fecha"), QStringLiteral("Nota"), QStringLiteral("Monto")},
        rows);
}

} // namespace vdr
