/*
 * Edits one branch in a write dialog. Opening clears the form state, shows the dialog and starts
 * two queries, one for the branch's detail and one for the invoice formats. Two copies of the
 * values drive the rest: m_before holds what was last loaded into the form and m_form what the
 * widgets show now, and saving builds its body from both. Detail answers and text edits end in
 * refreshState, which derives the confirm button, the enabled inputs and the load line from that
 * state. The queries live until the dialog is saved, closed or opened again.
 */
#include "features/settings/branch_dialog.h"

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/pair_row.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "hooks/use_query.h"
#include "lib/clock.h"
#include "lib/error_text.h"
#include "lib/json_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vdr {

namespace {

// A missing branch becomes JSON null instead of an error, so refreshState can tell an answer
// without a branch from a failed read and from one still running.
QCoro::Task<json::value> detailData(qint64 id) {
    const std::optional<LocationDetail> detail = co_await getLocation(id);
    co_return detail ? json::value(detail->raw()) : json::value(nullptr);
}

QCoro::Task<json::value> formatsData() {
    co_return json::value((co_await getInvoiceFormats()).raw());
}

template <typename R> std::vector<FormatChoice> choicesOf(const std::vector<R>& records) {
    std::vector<FormatChoice> out;
    for (const R& r : records)
        out.push_back({QString::number(r.id()), r.name()});
    return out;
}

void fillSelect(ui::Select* select, const std::vector<FormatChoice>& choices, const QString& value) {
    std::vector<ui::SelectOption> options;
    for (const FormatChoice& c : choices)
        options.push_back({c.value, c.label});
    // Any valueChanged raised while refilling would reach the handlers in buildForm and overwrite
    // the format held in m_form.
    const QSignalBlocker quiet(select);
    select->setOptions(options, QString()); // the first, empty entry stands for none
    select->setValue(value);
    // Every name shows whole; when the two do not fit side by side they stack.
    select->setMinimumWidth(select->widthToShowAll());
}

ui::Input* field(const QString& placeholder, const char* name, QWidget* parent) {
    auto* input = new ui::Input(placeholder, QString(), parent);
    input->setObjectName(QString::fromLatin1(name));
    return input;
}

ui::Select* formatSelect(const QString& label, const char* name, QWidget* parent) {
    auto* select = new ui::Select(parent);
    select->setObjectName(QString::fromLatin1(name));
    select->setAccessibleName(label);
    return select;
}

QWidget* captioned(const QString& caption, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(ui::textLabel(caption, "caption", box));
    column->addWidget(control);
    return box;
}

} // namespace

BranchDialog::BranchDialog(QWidget* owner)
    : QObject(owner),
      m_dialog(new ui::WriteDialog(owner, QStringLiteral("Editar sucursal"), QStringLiteral("Guardar"))) {
    m_dialog->setParent(this);
    m_dialog->setForm([this] { return buildForm(); });
    // The body is built when the write runs, so it carries the values as they stand at that
    // moment; the string argument goes unused.
    m_dialog->setWrite(
        [this](std::string) -> QCoro::Task<json::value> {
            const qint64 id = m_locationId.value_or(0);
            return updateLocation(id, branchSaveBody(m_before, m_form));
        },
        NeedsId::No, QStringLiteral("No se pudo guardar."));
    connect(m_dialog, &ui::WriteDialog::saved, this, [this] {
        const qint64 id = m_locationId.value_or(0);
        // The point of sale reads this branch's detail too: it must not keep the old one.
        queryClient().invalidate(QueryKey{"location", id});
        // Listeners of saved run last, once the cached detail is invalidated and this dialog's own
        // observers are gone.
        releaseQueries();
        Q_EMIT saved(id);
    });
    connect(m_dialog, &ui::WriteDialog::closed, this, &BranchDialog::releaseQueries);
}

BranchDialog::~BranchDialog() = default;

bool BranchDialog::isOpen() const {
    return m_dialog->isOpen();
}

// Opening while already open is ignored, so typed values survive. The state is cleared and the
// time taken before the queries start, because onDetail judges an answer by both. The dialog opens
// before bindQueries since onDetail and refreshState return early while it is closed.
void BranchDialog::open(qint64 locationId) {
    if (m_dialog->isOpen())
        return;
    m_locationId = locationId;
    m_loaded = false;
    m_before = m_form = BranchForm{};
    m_openedAt = clock::nowMs();
    m_sawRead = false;
    m_dialog->open();
    bindQueries();
    refreshState();
}

void BranchDialog::close() {
    m_dialog->close();
}

// The widgets are kept in QPointers, which turn null when the form is destroyed; this is why the
// other methods test them before use.
QWidget* BranchDialog::buildForm() {
    auto* form = new QWidget();
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_loadLine = ui::textLabel(QString(), "muted", form);
    m_loadLine->setObjectName(QStringLiteral("branchLoad"));
    m_loadLine->setWordWrap(true);
    column->addWidget(m_loadLine);
    m_name = field(QStringLiteral("Nombre de la sucursal *"), "branchName", form);
    column->addWidget(m_name);
    auto* pair = new QHBoxLayout();
    pair->setSpacing(10);
    m_mobile = field(QStringLiteral("Teléfono"), "branchMobile", form);
    m_city = field(QStringLiteral("Ciudad"), "branchCity", form);
    pair->addWidget(m_mobile, 1);
    pair->addWidget(m_city, 1);
    column->addLayout(pair);
    m_email = field(QStringLiteral("Correo"), "branchEmail", form);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_email);
    m_website = field(QStringLiteral("Sitio web"), "branchWebsite", form);
    m_website->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    column->addWidget(m_website);
    column->addWidget(ui::textLabel(QStringLiteral("Formato de factura"), "heading", form));
    m_scheme = formatSelect(QStringLiteral("Esquema (numeración)"), "branchScheme", form);
    m_layout = formatSelect(QStringLiteral("Diseño / layout"), "branchLayout", form);
    m_formatsRow = new ui::PairRow(captioned(QStringLiteral("Esquema (numeración)"), m_scheme, form),
                                   captioned(QStringLiteral("Diseño / layout"), m_layout, form), form);
    // Stacking or unstacking the two drop-downs changes the form's height, so the dialog is fitted
    // again.
    connect(m_formatsRow, &ui::PairRow::arrangementChanged, this,
            [this] { m_dialog->modal().fitToContent(); });
    column->addWidget(m_formatsRow);
    QLabel* note =
        ui::textLabel(QStringLiteral("El logo y el contenido detallado de cada diseño se preparan en "
                                     "la interfaz web del ERP; aquí solo eliges cuáles usa esta "
                                     "sucursal."),
                      "muted", form);
    note->setWordWrap(true);
    note->setAccessibleName(note->text());
    column->addWidget(note);

    // A pointer to member lets one handler serve the five text inputs. The text is stored exactly
    // as typed: " Centro " keeps its spaces in m_form, and trimming waits until branchSaveBody.
    const auto track = [this](ui::Input* input, QString BranchForm::*member) {
        connect(input, &QLineEdit::textChanged, this, [this, member](const QString& text) {
            m_form.*member = text;
            refreshState();
        });
    };
    track(m_name, &BranchForm::name);
    track(m_mobile, &BranchForm::mobile);
    track(m_city, &BranchForm::city);
    track(m_email, &BranchForm::email);
    track(m_website, &BranchForm::website);
    // The two format handlers skip refreshState because canSaveBranch looks only at the loaded
    // flag and the name.
    connect(m_scheme, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_form.scheme = v.toString(); });
    connect(m_layout, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_form.layout = v.toString(); });
    return form;
}

void BranchDialog::bindQueries() {
    releaseQueries();
    const qint64 id = m_locationId.value_or(0);
    QueryOptions fresh;
    fresh.staleTime = 0; // what is saved over must be what the server holds now
    m_detail = useQuery(
        this, QueryKey{"location", id}, [id] { return detailData(id); }, fresh);
    connect(m_detail, &QueryObserver::changed, this, &BranchDialog::onDetail);
    m_formats = useQuery(this, QueryKey{"invoice-formats"}, formatsData);
    connect(m_formats, &QueryObserver::changed, this, &BranchDialog::onFormats);
    // Both handlers are called once by hand, since a query may already hold cached data and then
    // owe no change signal for it.
    onFormats();
    onDetail();
}

// Deleting an observer also drops its connections and nulls its QPointer, so a second call deletes
// null and does nothing. That matters because saving, closing and bindQueries can each get here.
void BranchDialog::releaseQueries() {
    delete m_detail.data();
    delete m_formats.data();
}

// Takes the detail into the form once a read has finished without error. If the dialog opened at
// 1000 and the cache holds a copy from 900, that copy is refused until a fetch has been seen or
// the data's time passes 1000, say 1200. A null answer is not an object, so m_loaded stays false
// and the form stays locked.
void BranchDialog::onDetail() {
    if (!m_detail || !m_dialog->isOpen())
        return;
    const json::value* data = m_detail->data();
    if (m_detail->isFetching())
        m_sawRead = true;
    // Only an answer read in this opening counts: a copy from earlier may predate another edit.
    const bool fresh = m_sawRead || m_detail->dataUpdatedAt() > m_openedAt;
    const bool answered = data && !m_detail->isFetching() && !m_detail->isError() && fresh;
    if (answered && data->is_object()) {
        const BranchForm detail = branchFormFrom(LocationDetail(*data));
        // A later read replaces the values only while nothing has been typed over them.
        if (!m_loaded || m_form == m_before) {
            // Making both copies equal marks the form as untouched. Typing, or choosing another
            // format, breaks the equality and so protects the edits from later reads.
            m_before = m_form = detail;
            m_loaded = true;
            fillFields();
        }
    }
    refreshState();
}

// Runs when the formats change and again from fillFields, because the entries depend on the
// branch's own ids as well as on the server's list. Whichever query answers last, the drop-downs
// end up right.
void BranchDialog::onFormats() {
    if (!m_formats || !m_scheme || !m_layout)
        return;
    const InvoiceFormats formats(m_formats->data() ? *m_formats->data() : json::value(nullptr));
    fillSelect(m_scheme, formatChoices(choicesOf(formats.schemes()), m_form.scheme), m_form.scheme);
    fillSelect(m_layout, formatChoices(choicesOf(formats.layouts()), m_form.layout), m_form.layout);
    // Names longer than half the dialog stack the two drop-downs.
    if (m_formatsRow)
        m_formatsRow->rearrange();
}

void BranchDialog::fillFields() {
    if (!m_name)
        return;
    // The loop works on a copy, so nothing that happens during the fill can change the values
    // still to be written.
    const BranchForm values = m_form;
    for (auto [input, text] :
         {std::pair{m_name.data(), values.name}, std::pair{m_mobile.data(), values.mobile},
          std::pair{m_city.data(), values.city}, std::pair{m_email.data(), values.email},
          std::pair{m_website.data(), values.website}}) {
        // Unblocked, setText would run the track handler and with it refreshState in the middle of
        // the fill.
        const QSignalBlocker quiet(input);
        input->setText(text);
    }
    // The two format ids are shown by the drop-downs, so the fill ends by rebuilding them around
    // the new ids.
    onFormats();
}

void BranchDialog::refreshState() {
    if (!m_dialog->isOpen())
        return;
    m_dialog->setCanConfirm(canSaveBranch(m_loaded, m_form));
    if (QWidget* form = m_dialog->form())
        for (QWidget* w : form->findChildren<QWidget*>())
            if (qobject_cast<ui::Input*>(w) || qobject_cast<ui::Select*>(w))
                w->setEnabled(m_loaded);
    if (!m_loadLine)
        return;
    QString line;
    // An old cached copy that onDetail refused falls in the last case and reads as loading. Once
    // the form is loaded the line stays empty, even if a later read fails.
    if (!m_loaded && m_detail) {
        if (m_detail->isError())
            line = QStringLiteral("No se pudo cargar la sucursal: ") + errorText(m_detail->error());
        else if (!m_detail->isFetching() && m_detail->data() && !m_detail->data()->is_object())
            line = QStringLiteral("El servidor no encontró esta sucursal.");
        else
            line = QStringLiteral("Cargando datos de la sucursal…");
    }
    m_loadLine->setText(line);
    m_loadLine->setAccessibleName(line);
    m_loadLine->setVisible(!line.isEmpty());
    // Showing, hiding or rewrapping the load line changes the height of the content.
    m_dialog->modal().fitToContent();
}

} // namespace vdr
