/*
 * Holds the parts of the expenses screen: the rows model by value, and plain pointers to the query
 * observer, header, export button, list, note label and two dialogs. The accessors return these
 * inner objects directly.
 */
#pragma once

#include "features/expenses/expense_rows.h"

#include <QWidget>

class QLabel;

namespace vdr {

class QueryObserver;
class NewExpenseDialog;
class ExpenseDetailDialog;
namespace ui {
class AsyncListView;
class CsvExportButton;
class PageHeader;
} // namespace ui

// "Gastos": the latest expenses, one in a detail dialog, and a new one in "Nuevo gasto".
class ExpensesScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesScreen(QWidget* parent = nullptr);

    ExpenseRowsModel* rows() { return &m_rows; }
    ui::AsyncListView* list() const { return m_list; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    NewExpenseDialog* newExpenseDialog() const { return m_newExpense; }
    ExpenseDetailDialog* detailDialog() const { return m_detail; }

private:
    void rowsChanged();
    void exported(const QString& path);

    QueryObserver* m_query = nullptr;
    // As a value member this is destroyed before QWidget's destructor deletes the child widgets,
    // so a child must not use the model while it is being destroyed.
    ExpenseRowsModel m_rows;
    ui::PageHeader* m_header = nullptr;
    ui::CsvExportButton* m_export = nullptr;
    ui::AsyncListView* m_list = nullptr;
    QLabel* m_exportNote = nullptr;
    NewExpenseDialog* m_newExpense = nullptr;
    ExpenseDetailDialog* m_detail = nullptr;
};

} // namespace vdr
