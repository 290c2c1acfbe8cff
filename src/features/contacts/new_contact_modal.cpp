/*
 * Runs the new-contact dialog around one m_form, which the input fields write to on every edit and
 * from which the request body is built. A NIT lookup runs beside it: lookUp starts it, lookedUp
 * checks for a duplicate, fills the form and copies the result back into the fields. m_opening
 * numbers the openings so that a late lookup answer cannot touch a newer one. Both a saved contact
 * and a chosen duplicate leave through the created signal.
 */
#include "features/contacts/new_contact_modal.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/segmented_control.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/config.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

// The text is set here, before the caller connects textChanged, so filling a new form does not
// fire its handlers.
ui::Input* field(const QString& placeholder, const QString& text, QWidget* parent) {
    auto* input = new ui::Input(placeholder, {}, parent);
    input->setAccessibleName(placeholder);
    input->setText(text);
    return input;
}

bool lookupOffered() {
    // Until the session has read its e-invoicing settings the lookup counts as available.
    const auto& fel = useAuth().state().fel;
    return !fel || fel->nitLookupEnabled();
}

QString noPhoneText(const QString& prefix) {
    return QStringLiteral("Sin teléfono — generar uno con %1").arg(prefix);
}

} // namespace

NewContactModal::NewContactModal(QWidget* owner)
    : QObject(owner), m_owner(owner),
      m_dialog(std::make_unique<ui::WriteDialog>(owner, QString(), QStringLiteral("Guardar"))) {
    // Only the starting prefix: later edits stay in m_form, and blankContactForm carries them over
    // after a save.
    m_form.prefix = APP().defaultDialPrefix;
    m_dialog->setForm([this] { return buildForm(); });
    // The body is built when the write runs, so it holds the form and kind of that moment. The
    // dialog supplies the idempotency key, which goes into the body.
    m_dialog->setWrite(
        [this](std::string key) { return postNewContact(buildNewContact(m_form, m_kind), std::move(key)); },
        NeedsId::Yes, contactSaveFailedText());
    connect(m_dialog.get(), &ui::WriteDialog::saved, this, &NewContactModal::saved);
    connect(m_dialog.get(), &ui::WriteDialog::closed, this, [this] {
        // The duplicate list is needed only while the dialog is open, and ending the opening here
        // makes a lookup still running count as stale.
        delete m_dupCheck.data();
        endOpening();
    });
}

NewContactModal::~NewContactModal() = default;

// Kind and entity are set before the dialog opens because buildForm reads both, for the segmented
// control and the duplicate button's text. The entity is reset on each opening; the typed texts
// are not.
void NewContactModal::open(ContactKind kind) {
    m_kind = kind;
    m_form.entity = defaultEntity(kind);
    m_dialog->setTitle(QStringLiteral("Nuevo %1").arg(kindWord(kind)));
    // The duplicate check reads the kind's contacts only while the dialog is open.
    delete m_dupCheck.data();
    m_dupCheck = useQuery(this, dupCheckKey(kind), contactListFetcher(kind, kDupCheckPerPage));
    endOpening();
    m_dialog->open();
    updateCanSave();
}

// A lookup's busy mark and its messages belong to the opening they were made in: a cancelled
// lookup must not leave "Consultar" busy, nor a customer offered in a later "Nuevo proveedor".
// What was typed stays; an answer still on its way is dropped when it lands.
void NewContactModal::endOpening() {
    // Both opening and closing count up. A lookup sent in opening 1 and then cancelled meets 2
    // after the close and 3 after the next open, so its answer no longer matches.
    ++m_opening;
    m_lookingUp = false;
    m_lookup.reset();
    m_duplicate.reset();
    showLookupState();
}

void NewContactModal::close() {
    m_dialog->close();
}

bool NewContactModal::isOpen() const {
    return m_dialog->isOpen();
}

// Builds the fields from m_form, so earlier typing reappears. Handlers are connected after the
// initial values are set, and nothing here may call showLookupState before the duplicate box and
// lookup label exist, because m_formWidget is already set and its guard would let the call
// through.
QWidget* NewContactModal::buildForm() {
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("newContactForm"));
    m_formWidget = form;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* nitRow = new QHBoxLayout();
    m_nit = field(QStringLiteral("NIT (opcional)"), m_form.nit, form);
    nitRow->addWidget(m_nit, 1);
    // Without the lookup m_consult is not created here, which is why showLookupState tests it
    // before use.
    if (lookupOffered()) {
        m_consult = new ui::Button(QStringLiteral("Consultar"), form);
        m_consult->setVariant(QStringLiteral("outline"));
        connect(m_consult, &QPushButton::clicked, this, &NewContactModal::lookUp);
        nitRow->addWidget(m_consult);
    }
    column->addLayout(nitRow);
    // Refreshes the state because "Consultar" is enabled only for a NIT that is not blank.
    connect(m_nit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.nit = text;
        showLookupState();
    });

    m_duplicateBox = new QWidget(form);
    m_duplicateBox->setObjectName(QStringLiteral("newContactDuplicate"));
    m_duplicateBox->setStyleSheet(
        QStringLiteral("#newContactDuplicate { background: %1; border: 1px solid %2; "
                       "border-radius: 10px; }")
            .arg(ui::css(ui::palette::warningSoft), ui::css(ui::palette::warningBorder)));
    auto* dup = new QVBoxLayout(m_duplicateBox);
    dup->addWidget(ui::textLabel(QStringLiteral("Este NIT ya está registrado"), "heading", m_duplicateBox));
    m_duplicateName = ui::textLabel(QString(), "body", m_duplicateBox);
    dup->addWidget(m_duplicateName);
    m_useDuplicate = new ui::Button(QStringLiteral("Usar este %1 →").arg(kindWord(m_kind)), m_duplicateBox);
    m_useDuplicate->setVariant(QStringLiteral("ghost"));
    m_useDuplicate->setSize(QStringLiteral("sm"));
    connect(m_useDuplicate, &QPushButton::clicked, this, [this] {
        if (!m_duplicate)
            return;
        // Copied first: closing the dialog ends the opening, which resets m_duplicate, and the
        // signal would otherwise have nothing to carry.
        const Contact chosen = *m_duplicate;
        m_dialog->close();
        Q_EMIT created(chosen);
    });
    dup->addWidget(m_useDuplicate, 0, Qt::AlignLeft);
    column->addWidget(m_duplicateBox);

    m_lookupLabel = ui::textLabel(QString(), "muted", form);
    m_lookupLabel->setObjectName(QStringLiteral("newContactLookup"));
    m_lookupLabel->setWordWrap(true);
    column->addWidget(m_lookupLabel);

    m_entity = new ui::SegmentedControl({QStringLiteral("Individual"), QStringLiteral("Empresa")}, form);
    // Set before connecting, since the handler calls showEntity and the name fields are not built
    // yet.
    m_entity->setCurrent(m_form.entity == ContactEntity::Business ? 1 : 0);
    connect(m_entity, &ui::SegmentedControl::currentChanged, this, [this](int index) {
        m_form.entity = index == 1 ? ContactEntity::Business : ContactEntity::Individual;
        showEntity();
    });
    column->addWidget(m_entity, 0, Qt::AlignLeft);

    m_business = field(QStringLiteral("Razón social / nombre del negocio *"), m_form.businessName, form);
    m_firstName = field(QStringLiteral("Nombre *"), m_form.firstName, form);
    m_lastName = field(QStringLiteral("Apellido"), m_form.lastName, form);
    column->addWidget(m_business);
    column->addWidget(m_firstName);
    column->addWidget(m_lastName);
    connect(m_business, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form.businessName = t;
        updateCanSave();
    });
    connect(m_firstName, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form.firstName = t;
        updateCanSave();
    });
    connect(m_lastName, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.lastName = t; });

    auto* phoneRow = new QHBoxLayout();
    m_prefix = field(QString(), m_form.prefix, form);
    m_prefix->setAccessibleName(QStringLiteral("Prefijo"));
    m_prefix->setFixedWidth(88);
    m_phone = field(QStringLiteral("Teléfono"), m_form.phone, form);
    phoneRow->addWidget(m_prefix);
    phoneRow->addWidget(m_phone, 1);
    column->addLayout(phoneRow);
    m_noPhone = new QCheckBox(noPhoneText(m_form.prefix), form);
    m_noPhone->setChecked(m_form.noPhone);
    // Ticking the box disables the field but keeps its number, so unticking brings it back;
    // buildNewContact ignores it meanwhile.
    m_phone->setEnabled(!m_form.noPhone);
    column->addWidget(m_noPhone);
    connect(m_prefix, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form.prefix = t;
        m_noPhone->setText(noPhoneText(t));
    });
    connect(m_phone, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.phone = t; });
    connect(m_noPhone, &QCheckBox::toggled, this, [this](bool on) {
        m_form.noPhone = on;
        m_phone->setEnabled(!on);
    });

    m_email = field(QStringLiteral("Correo"), m_form.email, form);
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.email = t; });
    column->addWidget(m_email);

    showEntity();
    showLookupState();
    return form;
}

// Hides the other entity's fields without clearing them, so switching back loses nothing. Saving
// is judged again because the required name changes with the entity: a filled first name does not
// allow saving as a business.
void NewContactModal::showEntity() {
    if (!m_business)
        return;
    const bool business = m_form.entity == ContactEntity::Business;
    m_business->setVisible(business);
    m_firstName->setVisible(!business);
    m_lastName->setVisible(!business);
    updateCanSave();
    m_dialog->modal().fitToContent();
}

// Redraws the whole lookup area from m_lookingUp, m_duplicate and m_lookup, so callers change
// those first and then call this once. Before a form is built it does nothing, which lets open()
// reset the state ahead of the dialog. The refit comes last because showing or hiding the box and
// the label changes the form's height.
void NewContactModal::showLookupState() {
    if (!m_formWidget)
        return;
    if (m_consult) {
        m_consult->setLoading(m_lookingUp);
        m_consult->setEnabled(!m_lookingUp && !m_form.nit.trimmed().isEmpty());
    }
    m_duplicateBox->setVisible(m_duplicate.has_value());
    if (m_duplicate)
        m_duplicateName->setText(m_duplicate->name());
    m_lookupLabel->setVisible(m_lookup.has_value());
    if (m_lookup) {
        m_lookupLabel->setText(m_lookup->success ? QStringLiteral("✓ ") + m_lookup->text : m_lookup->text);
        m_lookupLabel->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(ui::css(m_lookup->success ? ui::palette::successText : ui::palette::muted)));
    }
    m_dialog->modal().fitToContent();
}

void NewContactModal::updateCanSave() {
    m_dialog->setCanConfirm(canSaveContact(m_form));
}

std::vector<Contact> NewContactModal::loadedForDuplicates() const {
    // Until that list is loaded no duplicate is flagged; the server still refuses a repeated code.
    return m_dupCheck ? contactsFromJson(m_dupCheck->data()) : std::vector<Contact>{};
}

void NewContactModal::lookUp() {
    const QString nit = m_form.nit.trimmed();
    // One lookup at a time: a second call while one is running is ignored.
    if (nit.isEmpty() || m_lookingUp || !m_formWidget)
        return;
    // The previous result is cleared before sending, so an old duplicate is not offered while the
    // new NIT is being looked up.
    m_lookup.reset();
    m_duplicate.reset();
    m_lookingUp = true;
    showLookupState();
    // Captured by value, so both callbacks compare the opening they were sent in with the one
    // current when they land.
    const quint64 opening = m_opening;
    ui::runFor<NitResult>(
        this, nitLookup(nit),
        [this, opening](NitResult result) {
            if (opening == m_opening)
                lookedUp(result);
        },
        [this, opening](std::exception_ptr) {
            if (opening == m_opening)
                lookupFailed();
        });
}

void NewContactModal::lookedUp(const NitResult& result) {
    m_lookingUp = false;
    // The duplicate is searched even when the register does not know the NIT, and before
    // applyNitResult, which needs the outcome to decide whether "not found" is worth saying.
    m_duplicate = findDuplicateNit(loadedForDuplicates(), m_form.nit);
    m_lookup = applyNitResult(m_form, result, m_duplicate.has_value());
    // applyNitResult changes only m_form; the fields must be brought in line, or the dialog would
    // show one thing and send another.
    syncFields();
    showLookupState();
}

// Nothing typed is lost: the form stays as it was and can still be filled by hand and saved.
void NewContactModal::lookupFailed() {
    m_lookingUp = false;
    m_lookup = LookupMessage{nitLookupFailedText(), false};
    showLookupState();
}

// A setText here fires textChanged, which writes the same value back to m_form and, for the two
// required names, updates whether saving is allowed.
void NewContactModal::syncFields() {
    // Only fields whose text differs are set, so the cursor stays where the person left it.
    const auto sync = [](ui::Input* input, const QString& text) {
        if (input && input->text() != text)
            input->setText(text);
    };
    sync(m_business, m_form.businessName);
    sync(m_firstName, m_form.firstName);
    sync(m_lastName, m_form.lastName);
    sync(m_email, m_form.email);
}

// The contact is read from the answer and the form blanked before the signal goes out, because a
// listener may close the dialog in response, as the contacts screen does. Only the prefix survives
// into the next form. Choosing a duplicate does not pass through here, so that path keeps what was
// typed.
void NewContactModal::saved() {
    const Contact contact(m_dialog->lastAnswer().record);
    m_form = blankContactForm(m_form);
    m_lookup.reset();
    m_duplicate.reset();
    Q_EMIT created(contact);
}

} // namespace vdr
