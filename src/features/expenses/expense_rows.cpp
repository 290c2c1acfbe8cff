#include "features/expenses/expense_rows.h"

#include "components/ui/action_list.h"
#include "features/expenses/expense_model.h"
#include "lib/money.h"

namespace vdr {

void ExpenseRowsModel::setExpenses(std::vector<Expense> expenses, QString currencySymbol) {
    beginResetModel();
    m_expenses = std::move(expenses);
    m_symbol = std::move(currencySymbol);
    endResetModel();
}

const Expense* ExpenseRowsModel::at(int row) const {
    return row >= 0 && row < int(m_expenses.size()) ? &m_expenses[size_t(row)] : nullptr;
}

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

namespace {

// Quoted when it holds a separator, a quote or a line break. A text a spreadsheet would run as a
// formula (=, +, -, @ first) gets a leading apostrophe: notes come from whoever typed them.
QString csvField(QString text, bool isText = true) {
    if (isText && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return text;
}

} // namespace

QByteArray expensesCsv(const std::vector<Expense>& expenses) {
    QString out = QStringLiteral("Gasto,Fecha,Nota,Monto\r\n");
    for (const Expense& e : expenses) {
        const QStringList fields{csvField(expenseTitle(e)), csvField(e.transactionDate().left(10)),
                                 csvField(e.additionalNotes().value_or(QString()).trimmed()),
                                 csvField(QString::fromStdString(fixed2(expenseAmount(e))), false)};
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

} // namespace vdr
