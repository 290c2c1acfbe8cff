#pragma once

#include "features/expenses/expense_model.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace vdr {

class QueryObserver;
namespace ui {
class Input;
class Modal;
class Select;
class WriteDialog;
} // namespace ui

// "Nuevo gasto": the form keeps what was typed across closing and failures; only a saved expense
// empties it. The write runs through the shared write dialog; its key belongs to what is sent, so
// the same expense sent again (also after closing) is booked once and a changed one is another.
class NewExpenseDialog : public QObject {
    Q_OBJECT
public:
    explicit NewExpenseDialog(QWidget* owner);
    ~NewExpenseDialog() override;

    void open();
    void close();
    bool isOpen() const;
    bool isSaving() const;
    const ExpenseForm& form() const { return m_form; }
    ui::Modal* modal() const;

Q_SIGNALS:
    void saved();

private:
    QWidget* buildForm();
    void bindLists();
    void refreshLists();
    void closed();
    void done();

    ui::WriteDialog* m_dialog;
    ExpenseForm m_form;

    QueryObserver* m_categories = nullptr;
    QueryObserver* m_users = nullptr;

    QPointer<ui::Input> m_amount;
    QPointer<ui::Select> m_category;
    QPointer<ui::Select> m_location;
    QPointer<ui::Select> m_forUser;
    QPointer<ui::Input> m_ref;
    QPointer<ui::Input> m_note;
};

} // namespace vdr
