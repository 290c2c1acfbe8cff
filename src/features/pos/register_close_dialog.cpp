/*
 * Shows the cash count in a modal and keeps it in step with a RegisterCloseModel. The modal gets
 * its body and footer from builder functions, and refresh copies the model's whole state into
 * whichever widgets exist. Typed text goes to the model, whose changed signal runs refresh again,
 * so the widgets hold no state of their own. Confirming and printing leave only as signals, after
 * the model has allowed them. The caller must use open, which loads the model before the modal
 * appears.
 */
#include "features/pos/register_close_dialog.h"

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Sets font and colour together, so a later call to change the colour must repeat the size and
// weight.
void paint(QLabel* label, const QColor& colour, int pixels, QFont::Weight weight) {
    label->setFont(ui::uiFont(pixels, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(colour)));
}

// Accepts a null label, which lets refresh run before the widgets are built. Equal text is
// skipped, and the accessible name follows the visible text.
void setText(QLabel* label, const QString& text) {
    if (label && label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
}

} // namespace

CloseRegisterDialog::CloseRegisterDialog(QWidget* owner)
    : QObject(owner), m_modal(new ui::Modal(owner, QStringLiteral("Cierre de caja"))) {
    // Makes the dialog object the modal's parent, so deleting the dialog deletes the modal too.
    m_modal->setParent(this);
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    // The modal's own close request takes the same path as "Cancelar", so it cannot bypass
    // canDismiss.
    connect(m_modal, &ui::Modal::closeRequested, this, &CloseRegisterDialog::dismiss);
    connect(&m_model, &RegisterCloseModel::changed, this, &CloseRegisterDialog::refresh);
}

CloseRegisterDialog::~CloseRegisterDialog() = default;

// The model is loaded first, so that widgets built while opening already read the new figures. The
// count is focused with its text selected, and typing replaces it.
void CloseRegisterDialog::open(Money openingFloat, RegisterTotals totals) {
    m_model.open(openingFloat, std::move(totals));
    m_modal->setOpen(true);
    // Needed after setOpen even if the model's signal already ran refresh, because the modal is
    // fitted to its content only while open.
    refresh();
    if (m_counted) {
        m_counted->setFocus();
        m_counted->selectAll();
    }
}

// Closes without asking canDismiss, for the caller that knows the work is done. The user's ways
// out go through dismiss.
void CloseRegisterDialog::close() {
    m_modal->setOpen(false);
}

bool CloseRegisterDialog::isOpen() const {
    return m_modal->isOpen();
}

void CloseRegisterDialog::dismiss() {
    if (m_model.canDismiss())
        close();
}

// Appends a caption and value line to the parent's layout and returns only the value label, as the
// caption never changes. The parent must already have a QVBoxLayout, because the cast is not
// checked.
QLabel* CloseRegisterDialog::figure(const QString& caption, const QString& objectName, QWidget* parent,
                                    bool strong) {
    auto* line = new QHBoxLayout();
    auto* name = ui::textLabel(caption, strong ? "heading" : "body", parent);
    auto* value = new QLabel(parent);
    value->setObjectName(objectName);
    paint(value, ui::palette::ink, strong ? 18 : 15, strong ? QFont::Bold : QFont::DemiBold);
    line->addWidget(name);
    line->addStretch();
    line->addWidget(value);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(line);
    return value;
}

// The order of the calls is the order on screen, since figure appends to the same column. The
// labels start empty and get their texts from refresh.
QWidget* CloseRegisterDialog::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("closeRegisterBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_float = figure(QStringLiteral("Fondo inicial"), QStringLiteral("closeOpeningFloat"), body);
    m_cash =
        figure(QStringLiteral("Efectivo cobrado en este equipo"), QStringLiteral("closeCashTaken"), body);
    m_expected = figure(QStringLiteral("Efectivo esperado"), QStringLiteral("closeExpected"), body, true);
    m_sales = ui::textLabel(QString(), "muted", body);
    m_sales->setObjectName(QStringLiteral("closeSalesCount"));
    column->addWidget(m_sales);
    m_queued = new QLabel(body);
    m_queued->setObjectName(QStringLiteral("closeStillQueued"));
    m_queued->setWordWrap(true);
    paint(m_queued, ui::palette::warningText, 13, QFont::Normal);
    column->addWidget(m_queued);

    column->addWidget(ui::textLabel(QStringLiteral("Efectivo contado"), "caption", body));
    m_counted = new ui::Input(QStringLiteral("Efectivo contado"), QString(), body);
    m_counted->setObjectName(QStringLiteral("closeCountedAmount"));
    m_counted->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counted->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Filled before the connection below is made, so the model's own text does not come back to it
    // as an edit.
    m_counted->setText(m_model.countedText());
    connect(m_counted, &QLineEdit::textChanged, &m_model, &RegisterCloseModel::setCountedText);
    column->addWidget(m_counted);
    m_hint = new QLabel(body);
    m_hint->setObjectName(QStringLiteral("closeCountedHint"));
    m_hint->setWordWrap(true);
    paint(m_hint, ui::palette::dangerText, 12, QFont::Normal);
    column->addWidget(m_hint);

    m_difference = figure(QStringLiteral("Diferencia"), QStringLiteral("closeDifference"), body, true);
    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("closeError"));
    m_error->setWordWrap(true);
    paint(m_error, ui::palette::dangerText, 14, QFont::Normal);
    column->addWidget(m_error);
    return body;
}

QWidget* CloseRegisterDialog::buildFooter() {
    auto* footer = new QWidget();
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(0, 0, 0, 0);
    m_cancel =
        new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    m_cancel->setObjectName(QStringLiteral("closeCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &CloseRegisterDialog::dismiss);
    m_print = new ui::Button(QStringLiteral("Imprimir corte"), QStringLiteral("outline"),
                             QStringLiteral("md"), footer);
    m_print->setObjectName(QStringLiteral("closePrint"));
    m_print->setIconName(QStringLiteral("printer"));
    // The button stays enabled while printing, so canPrint is asked again at the press.
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (m_model.canPrint())
            Q_EMIT printRequested();
    });
    m_confirm =
        new ui::Button(QStringLiteral("Cerrar caja"), QStringLiteral("danger"), QStringLiteral("md"), footer);
    m_confirm->setObjectName(QStringLiteral("closeConfirm"));
    connect(m_confirm, &QPushButton::clicked, this, &CloseRegisterDialog::confirm);
    line->addWidget(m_cancel);
    line->addStretch();
    line->addWidget(m_print);
    line->addWidget(m_confirm);
    // The model may have changed before these widgets existed, so they take its state now. Widgets
    // not yet built are passed over.
    refresh();
    return footer;
}

void CloseRegisterDialog::confirm() {
    // A second press while the first runs, or a count that is not an amount, does nothing.
    if (!m_model.canConfirm())
        return;
    // The amount is read without a further check, which relies on canConfirm being true only when
    // there is a counted value.
    Q_EMIT confirmRequested(*m_model.counted());
}

// Rewrites everything from the model on each change instead of tracking what moved. Every widget
// pointer may be null here, either checked by setText or by the surrounding condition.
void CloseRegisterDialog::refresh() {
    const RegisterCloseModel& m = m_model;
    setText(m_float, fmtMoney(m.openingFloat(), m_currency));
    setText(m_cash, fmtMoney(m.cashTaken(), m_currency));
    setText(m_expected, fmtMoney(m.expected(), m_currency));
    // Only exactly 1 takes the singular; 0 and 3 both use the plural text.
    const int sales = m.totals().sales;
    setText(m_sales, sales == 1 ? QStringLiteral("1 venta en este equipo desde la apertura.")
                                : QStringLiteral("%1 ventas en este equipo desde la apertura.").arg(sales));
    if (m_queued) {
        // An unknown count is treated as 0, and the line is hidden.
        const int queued = m.stillQueued().value_or(0);
        setText(m_queued,
                queued == 1
                    ? QStringLiteral("1 venta sin conexión aún no llega al servidor.")
                    : QStringLiteral("%1 ventas sin conexión aún no llegan al servidor.").arg(queued));
        m_queued->setVisible(queued > 0);
    }
    if (m_counted) {
        // Writing only a differing text stops a loop: typing "50" sets the model, whose signal
        // comes back here and finds "50" already there. It also keeps the cursor in place, which
        // setText would move to the end.
        if (m_counted->text() != m.countedText())
            m_counted->setText(m.countedText());
        // The amount cannot be edited while the register is being closed with it.
        m_counted->setEnabled(!m.closing());
    }
    if (m_hint) {
        setText(m_hint, m.hint());
        m_hint->setVisible(!m.hint().isEmpty());
    }
    if (m_difference) {
        // Without a difference a dash is shown in the muted tone. A shortage is red, and any other
        // difference takes the success colour.
        const std::optional<Money> d = m.difference();
        setText(m_difference, d ? fmtMoney(*d, m_currency) : QStringLiteral("—"));
        const bool isShort = m.differenceIsShort();
        const QString tone = !d        ? QStringLiteral("muted")
                             : isShort ? QStringLiteral("danger")
                                       : QStringLiteral("success");
        // The last tone is kept as a property on the label, so the style sheet is set again only
        // when it changes. A new label has no tone yet and is always painted.
        if (m_difference->property("tone").toString() != tone) {
            m_difference->setProperty("tone", tone);
            const QColor colour = !d        ? ui::palette::muted
                                  : isShort ? ui::palette::dangerText
                                            : ui::palette::successText;
            paint(m_difference, colour, 18, QFont::Bold);
        }
    }
    if (m_error) {
        setText(m_error, m.error());
        m_error->setVisible(!m.error().isEmpty());
    }
    if (m_cancel)
        m_cancel->setEnabled(m.canDismiss());
    if (m_print) {
        // Stays enabled while its own work runs, when canPrint may be false, so that it shows as
        // loading and not as unavailable. The confirm button follows the same rule, and confirm
        // ignores a press the model does not allow.
        m_print->setEnabled(m.canPrint() || m.printing());
        m_print->setLoading(m.printing());
    }
    if (m_confirm) {
        m_confirm->setEnabled(m.canConfirm() || m.closing());
        m_confirm->setLoading(m.closing());
    }
    // Runs last, because the hint, error and queue lines that were shown or hidden above change
    // the height.
    if (m_modal->isOpen())
        m_modal->fitToContent();
}

} // namespace vdr
