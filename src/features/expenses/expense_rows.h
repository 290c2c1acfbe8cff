#pragma once

#include "lib/erp/business.h"
#include "lib/erp/expense.h"

#include <QAbstractListModel>
#include <vector>

namespace vdr {

// The expenses as list rows, in the order the server sent them: title, date and note, and the
// amount (the list paints it in red).
class ExpenseRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setExpenses(std::vector<Expense> expenses, QString currencySymbol);
    const std::vector<Expense>& expenses() const { return m_expenses; }
    const Expense* at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Expense> m_expenses;
    QString m_symbol;
};

// The file "Exportar CSV" writes: UTF-8 with a byte-order mark so a spreadsheet reads accents
// right, one line per row as the list shows it (Gasto, Fecha, Nota, Monto with "." decimals).
QByteArray expensesCsv(const std::vector<Expense>& expenses);

} // namespace vdr
