#pragma once

#include "features/expenses/expense_rows.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace vdr {

class QueryObserver;
class NewExpenseDialog;
class ExpenseDetailDialog;
namespace ui {
class ActionList;
class Button;
class ErrorState;
} // namespace ui

// "Gastos": the latest expenses, one in a detail dialog, and a new one in "Nuevo gasto".
class ExpensesScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesScreen(QWidget* parent = nullptr);

    // Where "Exportar CSV" asks for the file (a save dialog; tests answer it themselves). An empty
    // answer means the person cancelled.
    using SaveFileChooser = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    static void setSaveFileChooser(SaveFileChooser chooser); // empty: the save dialog again

    ExpenseRowsModel* rows() { return &m_rows; }
    NewExpenseDialog* newExpenseDialog() const { return m_newExpense; }
    ExpenseDetailDialog* detailDialog() const { return m_detail; }

private:
    void refresh();
    void exportCsv();

    QueryObserver* m_query = nullptr;
    ExpenseRowsModel m_rows;
    ui::Button* m_newButton = nullptr;
    ui::Button* m_exportButton = nullptr;
    ui::ErrorState* m_error = nullptr;
    QWidget* m_skeletons = nullptr;
    QWidget* m_empty = nullptr;
    ui::ActionList* m_list = nullptr;
    QLabel* m_exportNote = nullptr;
    NewExpenseDialog* m_newExpense = nullptr;
    ExpenseDetailDialog* m_detail = nullptr;
};

} // namespace vdr
