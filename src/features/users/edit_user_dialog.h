#pragma once

#include "features/users/users_model.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QCheckBox;
class QWidget;

namespace vdr {

namespace ui {
class Input;
class Modal;
class WriteDialog;
} // namespace ui

// "Editar usuario": names, e-mail and the active flag of one user. The form is filled from the
// user when the dialog opens and not again while it is open, so a list refresh never undoes what
// is being typed. Without the right to change users it opens read only, without "Guardar".
class EditUserDialog : public QObject {
    Q_OBJECT
public:
    explicit EditUserDialog(QWidget* owner);

    void open(const ErpUser& user);
    void close();
    bool isOpen() const;
    bool isSaving() const;
    const UserForm& form() const { return m_form; }
    ui::Modal* modal() const;

Q_SIGNALS:
    void saved();

private:
    QWidget* buildForm();
    void done();

    ui::WriteDialog* m_dialog;
    std::optional<ErpUser> m_user;
    UserForm m_form;
    bool m_canEdit = false;

    QPointer<ui::Input> m_first;
    QPointer<ui::Input> m_last;
    QPointer<ui::Input> m_email;
    QPointer<QCheckBox> m_active;
};

} // namespace vdr
