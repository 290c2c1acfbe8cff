/*
 * Shows a model's state in a modal and writes what the user types back into that model. Opening
 * the modal runs buildBody(), which creates the widgets and fills them from the model; from then
 * on each changed signal leads to refresh(), which repaints the parts in place. Text fields travel
 * both ways: their textChanged handlers write to the model, and showText() writes back only where
 * the two differ. The widget pointers are QPointers that go null once the body is destroyed, so a
 * null m_nit means there is nothing to repaint. The two row models belong to the dialog and
 * outlive the lists built over them.
 */
#include "features/pos/customer_picker_dialog.h"

#include "components/ui/action_list.h"
#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "features/pos/customer_model.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Short lists grow with their rows; longer ones scroll.
constexpr int kVisibleRows = 4;

// The view borrows rows, since setModel takes no ownership. Both models passed here are members of
// the dialog, so a list built at a later opening attaches to the same one.
ui::ActionList* contactList(ContactRowsModel* rows, QWidget* parent) {
    auto* view = new ui::ActionList(parent);
    view->setModel(rows);
    view->setRowsClickable(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the tinted fill of the surrounding box show through behind the rows.
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return view;
}

// Only as tall as its rows, up to a few: a short list leaves no empty band.
void fitHeight(QListView* view, int rows) {
    // The height of the first row stands for all of them and is asked through the view's model, so
    // the contacts must be set before this runs.
    const int row = rows > 0 ? view->sizeHintForRow(0) : 0;
    // With rows 50 px high, 2 contacts give 2 * 50 + 2 = 102 px, while 7 are capped at 4 * 50 + 2
    // = 202 px and scroll. No rows leave just the 2 px.
    view->setFixedHeight(qMin(rows, kVisibleRows) * row + 2);
}

// The name serves as both object name and style selector. QLabel derives from QFrame, so without
// the #name part the labels inside the box would get its border and fill too.
QFrame* toneBox(const QString& name, const QColor& fill, const QColor& border, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(name, ui::css(fill), ui::css(border)));
    return box;
}

// Returns the label it was given, so a call can be nested inside addWidget. The style sheet is
// replaced whole, which lets refreshCreation() recolour the heading later without losing the font
// set here.
QLabel* coloured(QLabel* label, const QColor& color, int px, QFont::Weight weight = QFont::Normal) {
    label->setFont(ui::uiFont(px, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(color)));
    label->setWordWrap(true);
    return label;
}

// A field that follows the model without moving the caret when nothing changed.
void showText(ui::Input* field, const QString& text) {
    // QLineEdit::setText moves the caret to the end and emits textChanged, which feeds the model
    // again. Skipping equal text keeps the caret in place while the user types mid-word, and stops
    // an edit from echoing between field and model.
    if (field && field->text() != text)
        field->setText(text);
}

} // namespace

// --- ContactRowsModel ------------------------------------------------------------------------------

ContactRowsModel::ContactRowsModel(Detail detail, QObject* parent)
    : QAbstractListModel(parent), m_detail(detail) {
}

// Replaces the whole list as a model reset, so an attached view drops its selection and current
// row and reads the rows afresh. The rows are held by value, separate from the vectors in the
// picker model.
void ContactRowsModel::setContacts(std::vector<Contact> contacts) {
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

int ContactRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has rows, as Qt expects of a list model.
    return parent.isValid() ? 0 : int(m_contacts.size());
}

// Answers two roles, the name and the second line; other roles get an empty QVariant, which leaves
// the view to its defaults.
QVariant ContactRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Contact& c = m_contacts[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return c.name();
    case ui::ActionListRole::Subtitle:
        // The detail is fixed per model at construction. A contact without that value gets an
        // empty string as its subtitle.
        return (m_detail == Detail::Code ? c.contactId() : c.mobile()).value_or(QString());
    default:
        return {};
    }
}

// --- CustomerPickerDialog --------------------------------------------------------------------------

CustomerPickerDialog::CustomerPickerDialog(CustomerPickerModel& model, QWidget* owner)
    : QObject(owner), m_model(model), m_modal(new ui::Modal(owner, QStringLiteral("Cliente"))),
      m_partialRows(ContactRowsModel::Detail::Code), m_resultRows(ContactRowsModel::Detail::Mobile) {
    // Registers a builder instead of a finished widget, so the contents are created for an opening
    // and start from whatever the model holds then.
    m_modal->setBody([this] { return buildBody(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &CustomerPickerDialog::dismiss);
    connect(&m_model, &CustomerPickerModel::changed, this, &CustomerPickerDialog::refresh);
    // A pick just hides the modal. Unlike dismiss(), it does not call close(), because the model's
    // pick() does its own reset.
    connect(&m_model, &CustomerPickerModel::picked, this, [this] { m_modal->setOpen(false); });
}

CustomerPickerDialog::~CustomerPickerDialog() = default;

// The modal has to open first: m_nit is created by buildBody(), so before that there is no field
// to focus on a first opening.
void CustomerPickerDialog::open() {
    m_modal->setOpen(true);
    if (m_nit)
        m_nit->setFocus(Qt::PopupFocusReason);
}

bool CustomerPickerDialog::isOpen() const {
    return m_modal->isOpen();
}

// Resets the model as well as hiding the modal; otherwise the NIT, outcome and form fields would
// be back at the next opening, since the body is built from the model.
void CustomerPickerDialog::dismiss() {
    m_model.close();
    m_modal->setOpen(false);
}

QWidget* CustomerPickerDialog::panel() const {
    return m_modal->panel();
}

// The parts are added in the order they appear on screen. refresh() comes last because it checks
// just m_nit and then uses the other widgets unchecked, so all of them must exist by then.
QWidget* CustomerPickerDialog::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("customerPicker"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildNitRow(body));
    column->addWidget(buildExistingBox(body));
    column->addWidget(buildPartialsBox(body));
    column->addWidget(buildCreation(body));
    m_error = coloured(new QLabel(body), ui::palette::dangerText, 13, QFont::Medium);
    m_error->setObjectName(QStringLiteral("customerError"));
    column->addWidget(m_error);
    column->addWidget(buildNameSearch(body));
    refresh();
    return body;
}

QWidget* CustomerPickerDialog::buildNitRow(QWidget* body) {
    auto* block = new QWidget(body);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ui::textLabel(QStringLiteral("Factura con NIT"), "caption", block));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_nit = new ui::Input(QStringLiteral("Ingresa el NIT"), QString(), block);
    m_nit->setObjectName(QStringLiteral("customerNit"));
    // Set before textChanged is connected. With the connection in place, restoring the text would
    // call setNit(), and a change there discards the last lookup result.
    m_nit->setText(m_model.nit());
    m_search =
        new ui::Button(QStringLiteral("Buscar"), QStringLiteral("accent"), QStringLiteral("md"), block);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setIconName(QStringLiteral("magnify"));
    m_search->setMinimumHeight(46);
    row->addWidget(m_nit, 1);
    row->addWidget(m_search);
    column->addLayout(row);
    // textChanged, not textEdited: text set through the accessibility layer counts as typed.
    connect(m_nit, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setNit(text); });
    // Enter keeps the current error line while the new lookup starts; the button clears it first.
    connect(m_nit, &QLineEdit::returnPressed, this, [this] { search(false); });
    connect(m_search, &QPushButton::clicked, this, [this] { search(true); });
    return block;
}

// Built once per opening with empty labels; refreshLookup() fills and shows it when a lookup finds
// a registered customer.
QFrame* CustomerPickerDialog::buildExistingBox(QWidget* body) {
    m_existing = toneBox(QStringLiteral("customerExisting"), ui::palette::successSoft,
                         ui::palette::successBorder, body);
    auto* row = new QHBoxLayout(m_existing);
    row->setContentsMargins(14, 10, 10, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_existingName = coloured(new QLabel(m_existing), ui::palette::ink, 15, QFont::DemiBold);
    m_existingName->setObjectName(QStringLiteral("customerExistingName"));
    m_existingCaption = coloured(new QLabel(m_existing), ui::palette::successText, 12, QFont::Medium);
    m_existingCaption->setObjectName(QStringLiteral("customerExistingCaption"));
    texts->addWidget(m_existingName);
    texts->addWidget(m_existingCaption);
    row->addLayout(texts, 1);
    m_use =
        new ui::Button(QStringLiteral("Usar"), QStringLiteral("accent"), QStringLiteral("sm"), m_existing);
    m_use->setObjectName(QStringLiteral("customerUse"));
    row->addWidget(m_use, 0, Qt::AlignVCenter);
    connect(m_use, &QPushButton::clicked, this, [this] {
        // The outcome is read at the click, not captured, because this box is built before a
        // lookup may have run and later lookups replace the result.
        if (const auto& outcome = m_model.outcome(); outcome && outcome->existing)
            m_model.pick(*outcome->existing);
    });
    return m_existing;
}

// Offers near matches without blocking creation: refreshLookup() shows this box when there is no
// exact customer, and in that same state the creation form can be visible below it.
QFrame* CustomerPickerDialog::buildPartialsBox(QWidget* body) {
    m_partials = toneBox(QStringLiteral("customerPartials"), ui::palette::warningSoft,
                         ui::palette::warningBorder, body);
    auto* column = new QVBoxLayout(m_partials);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(4);
    column->addWidget(
        coloured(new QLabel(QStringLiteral("Coincidencias parciales — ¿es alguno de estos?"), m_partials),
                 ui::palette::warningText, 13, QFont::DemiBold));
    m_partialsList = contactList(&m_partialRows, m_partials);
    m_partialsList->setObjectName(QStringLiteral("customerPartialsList"));
    column->addWidget(m_partialsList);
    connect(m_partialsList, &ui::ActionList::rowActivated, this,
            [this](int row) { m_model.pick(m_partialRows.contact(row)); });
    return m_partials;
}

// Builds the form without values. The handlers are connected at the end, and the later refresh()
// copies the model's fields in, including the remembered dial prefix.
QWidget* CustomerPickerDialog::buildCreation(QWidget* body) {
    m_creation = new QWidget(body);
    m_creation->setObjectName(QStringLiteral("customerCreation"));
    auto* column = new QVBoxLayout(m_creation);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    m_heading = coloured(new QLabel(m_creation), ui::palette::ink, 13, QFont::DemiBold);
    m_heading->setObjectName(QStringLiteral("customerCreationHeading"));
    column->addWidget(m_heading);

    auto* names = new QHBoxLayout();
    names->setSpacing(8);
    m_firstName = new ui::Input(QStringLiteral("Nombre *"), QString(), m_creation);
    m_firstName->setObjectName(QStringLiteral("customerFirstName"));
    m_lastName = new ui::Input(QStringLiteral("Apellido"), QString(), m_creation);
    m_lastName->setObjectName(QStringLiteral("customerLastName"));
    names->addWidget(m_firstName);
    names->addWidget(m_lastName);
    column->addLayout(names);

    auto* phoneRow = new QHBoxLayout();
    phoneRow->setSpacing(8);
    m_prefix = new ui::Input(QStringLiteral("Prefijo"), QString(), m_creation);
    m_prefix->setObjectName(QStringLiteral("customerDialPrefix"));
    m_prefix->setFixedWidth(96);
    m_phone = new ui::Input(QStringLiteral("Teléfono"), QString(), m_creation);
    m_phone->setObjectName(QStringLiteral("customerPhone"));
    // Input method hints steer on-screen keyboards. No validator is set here, so other characters
    // typed on a physical keyboard still reach the model.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phoneRow->addWidget(m_prefix);
    phoneRow->addWidget(m_phone, 1);
    column->addLayout(phoneRow);

    // Created without a caption because the text contains the dial prefix; refreshCreation() sets
    // it and keeps it current.
    m_noPhone = new QCheckBox(m_creation);
    m_noPhone->setObjectName(QStringLiteral("customerNoPhone"));
    column->addWidget(m_noPhone);

    m_email = new ui::Input(QStringLiteral("Correo"), QString(), m_creation);
    m_email->setObjectName(QStringLiteral("customerEmail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_email);

    m_create = new ui::Button(QStringLiteral("Crear y usar"), QStringLiteral("accent"), QStringLiteral("md"),
                              m_creation);
    m_create->setObjectName(QStringLiteral("customerCreate"));
    m_create->setIconName(QStringLiteral("account-plus"));
    m_create->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_create);

    // The form fields are plain members of the model, so assigning one emits nothing. This handler
    // therefore repaints by itself: the first name decides whether the create button is enabled.
    connect(m_firstName, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_model.firstName = t;
        refreshCreation();
    });
    // No repaint follows here, nor for phone and email, because nothing else on screen depends on
    // these values.
    connect(m_lastName, &QLineEdit::textChanged, this, [this](const QString& t) { m_model.lastName = t; });
    // The prefix appears in the checkbox caption, so typing 502 there has to update that text at
    // once.
    connect(m_prefix, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_model.dialPrefix = t;
        refreshCreation();
    });
    connect(m_phone, &QLineEdit::textChanged, this, [this](const QString& t) { m_model.phone = t; });
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString& t) { m_model.email = t; });
    // Ticking the box disables the phone field, which refreshCreation() does.
    connect(m_noPhone, &QCheckBox::toggled, this, [this](bool on) {
        m_model.noPhone = on;
        refreshCreation();
    });
    connect(m_create, &QPushButton::clicked, this, &CustomerPickerDialog::create);
    return m_creation;
}

QWidget* CustomerPickerDialog::buildNameSearch(QWidget* body) {
    auto* block = new QWidget(body);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    auto* divider = new QHBoxLayout();
    // Draws a rule with a caption in the middle: the first pass adds a line and the caption, the
    // second adds the other line. Equal stretch on both lines keeps the caption centred.
    for (int i = 0; i < 2; ++i) {
        auto* line = new QFrame(block);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(ui::css(ui::palette::border)));
        divider->addWidget(line, 1);
        if (i == 0)
            divider->addWidget(ui::textLabel(QStringLiteral("o busca por nombre"), "muted", block));
    }
    column->addLayout(divider);
    m_nameSearch = new ui::Input(QStringLiteral("Nombre del cliente…"), QStringLiteral("magnify"), block);
    m_nameSearch->setObjectName(QStringLiteral("customerNameSearch"));
    column->addWidget(m_nameSearch);
    m_results = contactList(&m_resultRows, block);
    m_results->setObjectName(QStringLiteral("customerResults"));
    column->addWidget(m_results);
    m_noMatches = ui::textLabel(QStringLiteral("Sin coincidencias."), "muted", block);
    m_noMatches->setObjectName(QStringLiteral("customerNoMatches"));
    m_noMatches->setAlignment(Qt::AlignCenter);
    column->addWidget(m_noMatches);
    connect(m_nameSearch, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setNameSearch(t); });
    connect(m_results, &ui::ActionList::rowActivated, this,
            [this](int row) { m_model.pick(m_resultRows.contact(row)); });
    return block;
}

// Repaints everything from the model and may run at any time, even with the modal closed. Writing
// a field here can fire its textChanged handler, which for the form fields stores the same value
// again.
void CustomerPickerDialog::refresh() {
    if (!m_nit)
        return; // closed: the next opening builds from the model
    refreshLookup();
    m_creation->setVisible(m_model.showsCreation());
    showText(m_firstName, m_model.firstName);
    showText(m_lastName, m_model.lastName);
    showText(m_prefix, m_model.dialPrefix);
    showText(m_phone, m_model.phone);
    showText(m_email, m_model.email);
    m_noPhone->setChecked(m_model.noPhone);
    // Called directly because the field handlers reach it just when a text or the tick changes,
    // while the heading and the loading state can change without either.
    refreshCreation();
    m_error->setText(m_model.error());
    m_error->setVisible(!m_model.error().isEmpty());
    refreshNameSearch();
    // Last on purpose: the size depends on which parts are visible and on the list heights set
    // above.
    m_modal->fitToContent();
}

void CustomerPickerDialog::refreshLookup() {
    showText(m_nit, m_model.nit());
    // Tests the text instead of canLookup(), which is also false during a lookup. The running
    // state is shown by the loading flag on the next line instead of by disabling the button.
    m_search->setEnabled(!m_model.nit().trimmed().isEmpty());
    m_search->setLoading(m_model.lookingUp());
    const auto& outcome = m_model.outcome();
    // An exact customer rules out the partial list, so at most one of the two boxes is visible.
    // Before a lookup there is no outcome and both are hidden.
    const bool existing = outcome && outcome->existing;
    m_existing->setVisible(existing);
    if (existing) {
        m_existingName->setText(outcome->existing->name());
        m_existingCaption->setText(m_model.existingCaption());
    }
    const bool partials = outcome && !existing && !outcome->partials.empty();
    // Must come before fitHeight(), which measures a row through this model. When the box is
    // hidden, the empty vector clears the rows of the previous lookup.
    m_partialRows.setContacts(partials ? outcome->partials : std::vector<Contact>{});
    m_partials->setVisible(partials);
    if (partials)
        fitHeight(m_partialsList, int(outcome->partials.size()));
}

void CustomerPickerDialog::refreshNameSearch() {
    showText(m_nameSearch, m_model.nameSearch());
    // Needs both enough text and results. If the text is cut from "an" to "a", its trimmed length
    // falls to 1 and the list hides even if the old results are still held.
    const bool listed = m_model.nameSearchActive() && !m_model.nameResults().empty();
    m_resultRows.setContacts(listed ? m_model.nameResults() : std::vector<Contact>{});
    m_results->setVisible(listed);
    if (listed)
        fitHeight(m_results, int(m_model.nameResults().size()));
    // While a first search is still running there are no results but no answer either, so neither
    // the list nor this line shows.
    m_noMatches->setVisible(m_model.nameSearchActive() && m_model.nameSearchEmpty());
}

// Runs from refresh() and also straight from the form's own handlers, so it touches just what
// depends on the form or the heading and leaves the text fields alone.
void CustomerPickerDialog::refreshCreation() {
    if (!m_creation)
        return;
    const CreationHeading heading = m_model.creationHeading();
    using Tone = CreationHeading::Tone;
    // A taxpayer with exactly this NIT is green, one with a different NIT is a warning, and the
    // unknown case keeps the normal ink colour.
    const QColor color = heading.tone == Tone::Exact      ? ui::palette::successText
                         : heading.tone == Tone::NotExact ? ui::palette::warningText
                                                          : ui::palette::ink;
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(color)));
    // Screen readers get the plain sentence, because the label's own text may hold HTML below.
    m_heading->setAccessibleName(heading.text);
    if (heading.tone == Tone::NotExact) {
        // The taxpayer's name stands out: it is what the cashier must compare with the customer.
        const QString name = m_model.outcome()->sat->taxName.value_or(QString());
        // Escaping comes first so that characters in the name cannot act as HTML. The name is then
        // searched for in escaped form too: in "PEREZ & CIA" the ampersand has become an entity,
        // and the raw name would not be found. The bold tags go in afterwards so they are not
        // escaped themselves.
        QString html = heading.text.toHtmlEscaped();
        html.replace(name.toHtmlEscaped(), QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped()));
        m_heading->setTextFormat(Qt::RichText);
        m_heading->setText(html);
    } else {
        // Switches back from rich text left by an earlier result. A fixed plain format also shows
        // angle brackets literally, where Qt's automatic detection might take them for markup.
        m_heading->setTextFormat(Qt::PlainText);
        m_heading->setText(heading.text);
    }
    // Disabling keeps the number already typed, so unticking the box brings it back into use.
    m_phone->setEnabled(!m_model.noPhone);
    m_noPhone->setText(m_model.noPhoneLabel());
    // Like the search button, this checks the text alone; canCreate() would also turn false during
    // a creation, which the loading flag shows.
    m_create->setEnabled(!m_model.firstName.trimmed().isEmpty());
    m_create->setLoading(m_model.creating());
}

// The blank check is repeated here because Enter in the field arrives even while the button is
// disabled. Nothing is returned from the lookup: its result is read from the model when changed
// leads to refresh().
void CustomerPickerDialog::search(bool clearError) {
    if (m_model.nit().trimmed().isEmpty())
        return;
    ui::runFor(this, m_model.lookup(clearError));
}

// Passes no form values, since the handlers have already copied each field into the model as it
// was edited. A resulting pick closes the modal through the picked signal.
void CustomerPickerDialog::create() {
    ui::runFor(this, m_model.create());
}

} // namespace vdr
