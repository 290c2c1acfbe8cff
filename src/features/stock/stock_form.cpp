/*
 * Builds the widgets of a new stock record and keeps them in step with a StockForm, which owns the
 * state. An edit goes from a select or the picker to a setter of the model, the model emits
 * changed(), and refresh() writes the whole state back into the widgets. Submitting is left to the
 * model too, and its registered() signal is passed on as done(). The widgets that the other kind
 * of record needs stay null, so code shared by both kinds has to test for them.
 */
#include "features/stock/stock_form.h"

#include "components/ui/button.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/stock/product_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vdr {

namespace {

// A location without an id gets no option, because choosing it would give the record no branch to
// send.
std::vector<ui::SelectOption> branchOptions(const std::vector<AuthLocation>& locations) {
    std::vector<ui::SelectOption> options;
    for (const AuthLocation& l : locations)
        if (const auto id = l.locationId())
            options.push_back({QVariant(*id), l.name()});
    return options;
}

// Goes through text, so a value held as a number or as its digits reads the same: 7 and "7" both
// give 7. Text that is not a whole number gives no id, which is how an unset select is read.
std::optional<qint64> chosenId(const ui::Select* select) {
    bool ok = false;
    const qint64 id = select->value().toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The inverse of chosenId(): a missing id is written as an empty text value, which chosenId()
// reads back as no id.
QVariant idValue(std::optional<qint64> id) {
    return id ? QVariant(*id) : QVariant(QString());
}

ui::Select* newBranchSelect(const std::vector<AuthLocation>& locations, const QString& placeholder,
                            QWidget* parent) {
    auto* select = new ui::Select(branchOptions(locations), placeholder, parent);
    select->setObjectName(placeholder);
    return select;
}

} // namespace

// m_model is declared first in the class and so is built first; the initializer of m_submit
// already asks it for the button text.
StockMoveForm::StockMoveForm(stock::Kind kind, QWidget* parent)
    : QWidget(parent), m_model(new stock::StockForm(kind, useBusiness().locations, this)),
      m_back(new ui::Button(QStringLiteral("← Volver"), QStringLiteral("link"), QStringLiteral("md"), this)),
      m_picker(new ProductPicker(kind, this)), m_error(ui::textLabel(QString(), "error", this)),
      m_submit(new ui::Button(m_model->buttonText(), QStringLiteral("accent"), QStringLiteral("lg"), this)) {
    setObjectName(kind == stock::Kind::Adjustment ? QStringLiteral("adjustForm")
                                                  : QStringLiteral("transferForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(m_back, 0, Qt::AlignLeft);
    column->addWidget(buildBranches());
    // buildBranches() creates the notice, and only for a transfer, so it has to run before this
    // test.
    if (m_notice)
        column->addWidget(m_notice);
    column->addWidget(m_picker, 1);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    column->addWidget(m_submit, 0, Qt::AlignRight);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (!m_model->busy()) // the record being sent must not lose its form
            Q_EMIT done();
    });
    connect(m_picker, &ProductPicker::linesChanged, m_model, &stock::StockForm::setLines);
    connect(m_submit, &QPushButton::clicked, m_model, &stock::StockForm::submit);
    connect(m_model, &stock::StockForm::changed, this, &StockMoveForm::refresh);
    connect(m_model, &stock::StockForm::registered, this, &StockMoveForm::done);
    // The model chose its default branches in its constructor, before anything was connected, so
    // the first fill has to be called by hand.
    refresh();
}

// An adjustment gets a branch and a type, a transfer gets an origin, a destination and the notice.
// The notice is a child of the form rather than of the returned box, since the constructor places
// it in the outer column.
QWidget* StockMoveForm::buildBranches() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const std::vector<AuthLocation>& locations = m_model->locations();
    if (m_model->kind() == stock::Kind::Adjustment) {
        m_branch = newBranchSelect(locations, QStringLiteral("Sucursal"), box);
        std::vector<ui::SelectOption> types;
        for (const stock::TypeOption& t : stock::adjustmentTypes())
            types.push_back({t.value, t.label});
        m_type = new ui::Select(box);
        m_type->setOptions(types); // no placeholder: a type is always chosen
        m_type->setAccessibleName(QStringLiteral("Tipo de ajuste"));
        row->addWidget(m_branch, 1);
        row->addWidget(m_type, 1);
        connect(m_type, &ui::Select::valueChanged, m_model,
                [this](const QVariant& v) { m_model->setAdjustmentType(v.toString()); });
    } else {
        m_branch = newBranchSelect(locations, QStringLiteral("Origen"), box);
        m_destination = newBranchSelect(locations, QStringLiteral("Destino"), box);
        row->addWidget(m_branch, 1);
        row->addWidget(ui::iconLabel(QStringLiteral("arrow-right"), ui::palette::muted, 22, box));
        row->addWidget(m_destination, 1);
        connect(m_destination, &ui::Select::valueChanged, m_model,
                [this] { m_model->setDestination(chosenId(m_destination)); });
        m_notice = ui::textLabel(QStringLiteral("Origen y destino deben ser distintos."), "body", this);
        m_notice->setObjectName(QStringLiteral("transferNotice"));
        m_notice->setAccessibleName(m_notice->text());
        m_notice->setStyleSheet(QStringLiteral("#transferNotice { background: %1; border: 1px solid %2; "
                                               "color: %3; border-radius: 10px; padding: 10px 12px; }")
                                    .arg(ui::css(ui::palette::warningSoft),
                                         ui::css(ui::palette::warningBorder),
                                         ui::css(ui::palette::warningText)));
    }
    // Both kinds have set m_branch by now, as the adjustment's branch or the transfer's origin, so
    // one connection serves them.
    connect(m_branch, &ui::Select::valueChanged, m_model, [this] { m_model->setBranch(chosenId(m_branch)); });
    return box;
}

void StockMoveForm::refresh() {
    const stock::StockForm& f = *m_model;
    {
        // The selects are muted while they are written, so a value that comes from the model is
        // not reported back to it as the user's edit. Each blocker lasts to the end of its own
        // block.
        const QSignalBlocker b1(m_branch);
        m_branch->setValue(idValue(f.branch()));
        if (m_destination) {
            const QSignalBlocker b2(m_destination);
            m_destination->setValue(idValue(f.destination()));
        }
        if (m_type) {
            const QSignalBlocker b3(m_type);
            m_type->setValue(f.adjustmentType());
        }
    }
    // The casts give the list one common type; the null entries are the selects this kind of
    // record does not have.
    for (QWidget* w : {static_cast<QWidget*>(m_branch), static_cast<QWidget*>(m_destination),
                       static_cast<QWidget*>(m_type), static_cast<QWidget*>(m_picker)})
        if (w)
            w->setEnabled(!f.busy());
    m_back->setEnabled(!f.busy());
    // With origin 3 and destination 3 the notice appears, and canRegister() is false for the same
    // reason, so the button below is disabled along with it.
    if (m_notice)
        m_notice->setVisible(f.sameBranches());
    m_picker->setLines(f.lines());
    m_error->setText(f.error());
    m_error->setAccessibleName(f.error());
    m_error->setVisible(!f.error().isEmpty());
    m_submit->setLabel(f.buttonText());
    // canRegister() does not take a running send into account; that state is shown by
    // setLoading(), and submit() itself ignores a press while busy.
    m_submit->setEnabled(f.canRegister());
    m_submit->setLoading(f.busy());
}

} // namespace vdr
