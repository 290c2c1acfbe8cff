#include "features/users/edit_user_dialog.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "lib/auth.h"
#include "lib/query/query_client.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

ui::Input* field(const QString& placeholder, const char* name, const QString& text, QWidget* parent) {
    auto* input = new ui::Input(placeholder, QString(), parent);
    input->setObjectName(QString::fromLatin1(name));
    input->setText(text);
    return input;
}

QLabel* errorBox(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(QStringLiteral("editUserError"));
    box->setWordWrap(true);
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 10px; padding: 10px 12px; }")
                           .arg(ui::css(ui::palette::dangerSurface), ui::css(ui::palette::dangerText),
                                ui::css(ui::palette::dangerBorder)));
    box->hide();
    return box;
}

} // namespace

EditUserDialog::EditUserDialog(QWidget* owner)
    : QObject(owner), m_modal(new ui::Modal(owner, QStringLiteral("Editar usuario"))) {
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    connect(m_modal, &ui::Modal::closeRequested, this, [this] {
        if (!m_saving)
            close();
    });
}

bool EditUserDialog::isOpen() const {
    return m_modal->isOpen();
}

void EditUserDialog::open(const ErpUser& user) {
    if (m_saving)
        return;
    m_user = user;
    m_form = userFormFor(user);
    m_error.clear(); // a line from another attempt would read as this one's
    m_canEdit = useCan(QString::fromLatin1(kUserUpdatePermission));
    m_modal->setOpen(false);
    m_modal->setOpen(true);
    refreshState();
}

void EditUserDialog::close() {
    if (m_saving)
        return;
    m_modal->setOpen(false);
    m_user.reset();
}

QWidget* EditUserDialog::buildBody() {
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
    if (!m_canEdit) {
        QLabel* note =
            ui::textLabel(QStringLiteral("Tu usuario no tiene permiso para editar usuarios."), "muted", body);
        note->setObjectName(QStringLiteral("editUserReadOnly"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        column->addWidget(note);
    }
    m_errorBox = errorBox(body);
    column->addWidget(m_errorBox);

    connect(m_first, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.firstName = t; });
    connect(m_last, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.lastName = t; });
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.email = t; });
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) { m_form.active = on; });
    return body;
}

QWidget* EditUserDialog::buildFooter() {
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_cancel =
        new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    m_cancel->setObjectName(QStringLiteral("editUserCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &EditUserDialog::close);
    row->addWidget(m_cancel);
    if (m_canEdit) {
        m_submit =
            new ui::Button(QStringLiteral("Guardar"), QStringLiteral("accent"), QStringLiteral("md"), footer);
        m_submit->setObjectName(QStringLiteral("editUserSave"));
        m_submit->setIconName(QStringLiteral("content-save-outline"));
        connect(m_submit, &QPushButton::clicked, this, &EditUserDialog::save);
        row->addWidget(m_submit);
    } else {
        m_submit = nullptr;
    }
    return footer;
}

void EditUserDialog::refreshState() {
    if (m_submit)
        m_submit->setLoading(m_saving);
    if (m_cancel)
        m_cancel->setEnabled(!m_saving);
    for (QWidget* w : std::initializer_list<QWidget*>{m_first, m_last, m_email, m_active})
        if (w)
            w->setEnabled(m_canEdit && !m_saving);
    if (m_errorBox) {
        m_errorBox->setText(m_error);
        m_errorBox->setAccessibleName(m_error);
        m_errorBox->setVisible(!m_error.isEmpty());
        m_modal->fitToContent();
    }
}

void EditUserDialog::save() {
    if (m_saving || !m_user || !m_canEdit)
        return;
    m_error.clear();
    m_saving = true;
    refreshState();
    ui::runFor<json::value>(
        this, saveUser(m_user->id(), userChangesFrom(m_form)), [this](json::value) { finish(true, {}); },
        [this](std::exception_ptr error) { finish(false, userSaveErrorText(error)); });
}

void EditUserDialog::finish(bool ok, const QString& error) {
    m_saving = false;
    if (!ok) {
        m_error = error;
        refreshState();
        return;
    }
    queryClient().invalidate(QueryKey{kUsersAllKey});
    close();
    Q_EMIT saved();
}

} // namespace vdr
