/*
 * Edits one user through a write dialog: open copies the user into a form value, buildForm makes
 * the fields from it, and each edit goes straight back into that value. On confirm, the write
 * callback turns the value into changes and sends them under the stored user's id. After a save
 * the cached user list is invalidated and saved is emitted. The form value and the edit right must
 * be set before the inner dialog opens, as buildForm reads both.
 */
#include "features/users/edit_user_dialog.h"

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "lib/auth.h"
#include "lib/query/query_client.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

// The text goes in here, before buildForm connects textChanged, so filling a field does not count
// as an edit.
ui::Input* field(const QString& placeholder, const char* name, const QString& text, QWidget* parent) {
    auto* input = new ui::Input(placeholder, QString(), parent);
    input->setObjectName(QString::fromLatin1(name));
    input->setText(text);
    return input;
}

} // namespace

EditUserDialog::EditUserDialog(QWidget* owner)
    : QObject(owner),
      m_dialog(new ui::WriteDialog(owner, QStringLiteral("Editar usuario"), QStringLiteral("Guardar"))) {
    // Handed over to this object so that it does not outlive the one its callbacks capture.
    m_dialog->setParent(this);
    m_dialog->setForm([this] { return buildForm(); });
    // The update takes no idempotency key: sending the same fields twice leaves the same user.
    m_dialog->setWrite([this](std::string) { return saveUser(m_user->id(), userChangesFrom(m_form)); },
                       NeedsId::Yes, QStringLiteral("No se pudo actualizar."));
    connect(m_dialog, &ui::WriteDialog::closed, this, [this] { m_user.reset(); });
    connect(m_dialog, &ui::WriteDialog::saved, this, &EditUserDialog::done);
}

bool EditUserDialog::isOpen() const {
    return m_dialog->isOpen();
}

bool EditUserDialog::isSaving() const {
    return m_dialog->isBusy();
}

ui::Modal* EditUserDialog::modal() const {
    return &m_dialog->modal();
}

void EditUserDialog::open(const ErpUser& user) {
    // While a save runs, m_user and m_form still belong to it, so no other user is taken in.
    if (isSaving())
        return;
    // Closing comes before the assignment because the closed handler resets m_user and would wipe
    // the new one.
    m_dialog->close();
    m_user = user;
    m_form = userFormFor(user);
    m_canEdit = useCan(QString::fromLatin1(kUserUpdatePermission));
    m_dialog->setCanConfirm(m_canEdit);
    m_dialog->open();
    m_dialog->cancelButton()->setObjectName(QStringLiteral("editUserCancel"));
    m_dialog->errorLabel()->setObjectName(QStringLiteral("editUserError"));
    ui::Button* save = m_dialog->confirmButton();
    if (m_canEdit) {
        save->setObjectName(QStringLiteral("editUserSave"));
        save->setIconName(QStringLiteral("content-save"));
    } else {
        delete save; // read only: nothing to save, so nothing to press
    }
}

void EditUserDialog::close() {
    m_dialog->close();
}

QWidget* EditUserDialog::buildForm() {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* names = new QHBoxLayout();
    names->setSpacing(12);
    m_first = field(QStringLiteral("Nombre"), "editUserFirstName", m_form.firstName, body);
    m_last = field(QStringLiteral("Apellido"), "editUserLastName", m_form.lastName, body);
    names->addWidget(m_first, 1);
    names->addWidget(m_last, 1);
    column->addLayout(names);
    m_email = field(QStringLiteral("Correo"), "editUserEmail", m_form.email, body);
    column->addWidget(m_email);
    m_active = new QCheckBox(QStringLiteral("Usuario activo"), body);
    m_active->setObjectName(QStringLiteral("editUserActive"));
    m_active->setAccessibleName(m_active->text());
    m_active->setChecked(m_form.active);
    column->addWidget(m_active);
    // The element type is spelled out because QPointers to inputs and to a check box have no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{m_first, m_last, m_email, m_active})
        w->setEnabled(m_canEdit);
    if (!m_canEdit) {
        QLabel* note =
            ui::textLabel(QStringLiteral("Tu usuario no tiene permiso para editar usuarios."), "muted", body);
        note->setObjectName(QStringLiteral("editUserReadOnly"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        column->addWidget(note);
    }
    // The text is kept as typed; trimming waits until userChangesFrom.
    connect(m_first, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.firstName = t; });
    connect(m_last, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.lastName = t; });
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.email = t; });
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) { m_form.active = on; });
    return body;
}

void EditUserDialog::done() {
    // Invalidated before the signal, so whoever hears saved acts after the old list was given up.
    queryClient().invalidate(QueryKey{kUsersAllKey});
    Q_EMIT saved();
}

} // namespace vdr
