#pragma once

#include "features/expenses/expense_model.h"

#include <QObject>
#include <QPointer>
#include <string>

class QLabel;
class QWidget;

namespace vdr {

class QueryObserver;
namespace ui {
class Button;
class Input;
class Modal;
class Select;
} // namespace ui

// "Nuevo gasto": the form keeps what was typed across closing and failures; only a saved expense
// empties it. While the request runs the dialog ignores close requests and further presses.
class NewExpenseDialog : public QObject {
    Q_OBJECT
public:
    explicit NewExpenseDialog(QWidget* owner);
    ~NewExpenseDialog() override;

    void open();
    void close();
    bool isOpen() const;
    bool isSaving() const { return m_saving; }
    const ExpenseForm& form() const { return m_form; }
    ui::Modal* modal() const { return m_modal; }

Q_SIGNALS:
    void saved();

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    void bindLists();
    void refreshLists();
    void refreshState();
    void save();
    void finish(bool ok, const QString& error);

    ui::Modal* m_modal;
    ExpenseForm m_form;
    QString m_error;
    bool m_saving = false;
    // One key per submission: reused when the same expense is sent again after a failure, so the
    // server books it once; a changed form is another expense and gets a new key.
    std::string m_key;
    std::string m_keyedBody;

    QueryObserver* m_categories = nullptr;
    QueryObserver* m_users = nullptr;

    QPointer<ui::Input> m_amount;
    QPointer<ui::Select> m_category;
    QPointer<ui::Select> m_location;
    QPointer<ui::Select> m_forUser;
    QPointer<ui::Input> m_ref;
    QPointer<ui::Input> m_note;
    QPointer<QLabel> m_errorBox;
    QPointer<ui::Button> m_cancel;
    QPointer<ui::Button> m_submit;
};

} // namespace vdr
