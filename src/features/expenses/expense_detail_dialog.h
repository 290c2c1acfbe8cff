#pragma once

#include "lib/erp/business.h"
#include "lib/erp/expense.h"

#include <QObject>
#include <optional>

class QWidget;

namespace vdr {

namespace ui {
class Modal;
}

// One expense, read only: its rows and the amount in large red figures.
class ExpenseDetailDialog : public QObject {
    Q_OBJECT
public:
    explicit ExpenseDetailDialog(QWidget* owner);

    void show(const Expense& expense, const QString& currencySymbol);
    void close();
    bool isOpen() const;
    ui::Modal* modal() const { return m_modal; }

private:
    QWidget* buildBody();

    ui::Modal* m_modal;
    std::optional<Expense> m_expense;
    QString m_symbol;
};

} // namespace vdr
