/*
 * Lets the cashier split a sale's total over payment rows and passes the outcome to the checkout.
 * The dialog holds widgets, not payment state: the payment model has the rows and amounts, the
 * checkout has the submission and any approved card charge, and the sale has the error text. Edits
 * go from a widget to the model, whose change signal either refreshes the widgets in place or,
 * when the form needs other widgets, rebuilds the body. Body and footer are built separately by
 * callbacks, so refreshing skips whatever does not exist yet. Opening needs the checkout's consent
 * first, and the checkout's finished signal closes the dialog.
 */
#include "features/pos/payment_dialog.h"

#include "components/ui/button.h"
#include "components/ui/card_grid.h"
#include "components/ui/confirm.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/checkout.h"
#include "features/pos/sale_model.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace vdr {

namespace {

// The amount field takes its whole content on focus, so the cashier types over it.
class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, field, [field] { field->selectAll(); });
        // The event is only observed; returning true would keep the field from getting its focus.
        return false;
    }
};

QLabel* coloured(const QString& text, const QColor& colour, int pixels, QFont::Weight weight,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::uiFont(pixels, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(colour)));
    return label;
}

// The change (or what is still owed) is read from arm's length while counting notes.
constexpr int kOwedPixels = 26;

} // namespace

PaymentDialog::PaymentDialog(PosSaleModel& sale, Checkout& checkout, QWidget* owner)
    : QObject(owner), m_sale(sale), m_checkout(checkout),
      m_modal(new ui::Modal(owner, QStringLiteral("Cobrar"))) {
    // The modal was created under the owner widget; from here on it is deleted together with this
    // object.
    m_modal->setParent(this);
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    // Closing only hides the dialog; a charge under way goes on beside the sale model.
    connect(m_modal, &ui::Modal::closeRequested, this, &PaymentDialog::close);
    // Neither confirm() nor leavePending() closes the dialog; it stays up until the checkout
    // reports that it has finished.
    connect(&m_checkout, &Checkout::finished, this, &PaymentDialog::close);
    connect(&m_checkout, &Checkout::changed, this, &PaymentDialog::syncFromCheckout);
    connect(&m_sale, &PosSaleModel::changed, this, &PaymentDialog::refresh);
    // Typing an amount leaves the layout key as it was, so the fields are updated in place and
    // keep focus and cursor. Adding or removing a row, or choosing another method, changes the key
    // and the body is built again.
    connect(&m_model, &PaymentModel::changed, this, [this] {
        if (layoutKey() != m_builtFor)
            rebuild();
        else
            refresh();
    });
}

PaymentDialog::~PaymentDialog() = default;

void PaymentDialog::open() {
    // When the checkout refuses to begin, the model keeps its state and nothing is shown.
    if (!m_checkout.begin())
        return;
    m_model.open(m_sale.total(), m_checkout.methods(), m_checkout.terminals());
    // The model has to know about a running submission or an approved charge before the dialog
    // appears, since both decide what is locked and enabled.
    syncFromCheckout();
    m_modal->setOpen(true);
    // Focusing the first amount also selects its text through the event filter. A disabled field,
    // as for a locked row, is left alone.
    if (!m_amounts.empty() && m_amounts.front() && m_amounts.front()->isEnabled())
        m_amounts.front()->setFocus();
}

void PaymentDialog::close() {
    m_modal->setOpen(false);
}

bool PaymentDialog::isOpen() const {
    return m_modal->isOpen();
}

void PaymentDialog::syncFromCheckout() {
    m_model.setSubmitting(m_checkout.submitting());
    const auto& kept = m_checkout.approvedCharge();
    // Only the amount of the approved charge goes to the model; without a charge an earlier amount
    // is cleared.
    m_model.setApprovedCharge(kept ? std::optional<Money>(kept->amount) : std::nullopt);
    refresh();
}

// Describes which widgets the body needs: one terminal, no approved charge, six suggestions and
// rows with methods cash and card give "1|0|6|cash|card". Amounts are left out on purpose, because
// a rebuild on each keystroke would replace the field being typed in. Anything new that adds or
// removes widgets in rebuild() belongs in this key.
QString PaymentDialog::layoutKey() const {
    QString key = QString::number(m_model.terminals().size()) + QLatin1Char('|') +
                  QString::number(m_model.approvedCharge().has_value()) + QLatin1Char('|') +
                  QString::number(m_model.suggestions().size());
    for (const PaymentRow& row : m_model.rows())
        key += QLatin1Char('|') + row.method;
    return key;
}

QWidget* PaymentDialog::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("paymentBody"));
    m_body = body;
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    // Qt reports the main Enter key and the keypad's as different keys, so each gets a shortcut.
    // The context limits them to focus inside the body: Enter on a footer button such as
    // "Cancelar" does not confirm the payment.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), body);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &PaymentDialog::confirm);
    }
    m_builtFor.clear();
    rebuild();
    return body;
}

void PaymentDialog::rebuild() {
    // The model can change before the modal has asked for a body, and then there is nothing to
    // rebuild.
    if (!m_body || !m_content)
        return;
    while (QLayoutItem* item = m_content->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now to keep it from
            // showing beside its replacement.
            w->hide();
            w->deleteLater(); // a drop-down may be rebuilding from its own signal
        }
        // takeAt() hands the layout item to the caller, and deleting it does not delete the
        // widget.
        delete item;
    }
    // The builders below append to these lists, and refresh() uses the position as the row or
    // terminal number, so they must start empty.
    m_amounts.clear();
    m_hints.clear();
    m_quick.clear();
    m_terminalButtons.clear();
    m_content->addWidget(totalBox());
    for (int i = 0; i < int(m_model.rows().size()); ++i) {
        m_content->addWidget(rowLine(i));
        // Quick amounts appear once, under the first row, however many rows follow.
        if (i == 0 && !m_model.suggestions().empty())
            m_content->addWidget(quickAmounts());
    }
    auto* split = new ui::Button(QStringLiteral("Dividir pago / otro método"), QStringLiteral("link"));
    split->setObjectName(QStringLiteral("paymentSplit"));
    split->setIconName(QStringLiteral("plus"));
    // The click adds a row, which changes the layout key and rebuilds the body while this button
    // is still emitting; that works only because old widgets are deleted later.
    connect(split, &QPushButton::clicked, &m_model, &PaymentModel::addRow);
    m_content->addWidget(split, 0, Qt::AlignLeft);
    m_approved = coloured(QString(), ui::palette::successText, 14, QFont::DemiBold, m_body);
    m_approved->setObjectName(QStringLiteral("paymentApproved"));
    m_approved->setWordWrap(true);
    m_content->addWidget(m_approved);
    if (m_model.showsTerminals())
        m_content->addWidget(terminalsBox());
    m_error = coloured(QString(), ui::palette::dangerText, 14, QFont::Normal, m_body);
    m_error->setObjectName(QStringLiteral("paymentError"));
    m_error->setWordWrap(true);
    m_content->addWidget(m_error);
    // Recorded before refresh(), which may write into the fields and so come back through the
    // model's change signal. Against the old key, that would start another rebuild inside this
    // one.
    m_builtFor = layoutKey();
    refresh();
    m_modal->fitToContent(); // a quick-amount row or a payment row came or went
}

QWidget* PaymentDialog::totalBox() {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("paymentTotalBox"));
    // The selector names this frame, so the background and rounding do not spread to the labels
    // inside it.
    box->setStyleSheet(QStringLiteral("QFrame#paymentTotalBox { background: %1; border-radius: 14px; }")
                           .arg(ui::css(ui::palette::surfaceMuted)));
    auto* column = new QVBoxLayout(box);
    column->addWidget(ui::textLabel(QStringLiteral("Total a cobrar"), "caption", box), 0, Qt::AlignHCenter);
    auto* total =
        coloured(fmtMoney(m_model.total(), m_checkout.currency()), ui::palette::ink, 32, QFont::Bold, box);
    total->setObjectName(QStringLiteral("paymentTotal"));
    column->addWidget(total, 0, Qt::AlignHCenter);
    return box;
}

// The handlers capture the row number. It stays right because adding or removing a row changes the
// layout key, and the rebuild makes new handlers for all rows.
QWidget* PaymentDialog::rowLine(int row) {
    auto* wrap = new QWidget();
    auto* column = new QVBoxLayout(wrap);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout();
    auto* method = new ui::Select(wrap);
    method->setObjectName(QStringLiteral("paymentMethod%1").arg(row));
    std::vector<ui::SelectOption> options;
    for (const MethodOption& m : m_model.methods())
        options.push_back({m.value, m.label});
    method->setOptions(options);
    // Set before the signal is connected, so filling in the current method is not taken for a
    // choice by the cashier.
    method->setValue(m_model.rows()[row].method);
    method->setEnabled(!m_model.rowLocked(row)); // the card the terminal approved stays card
    connect(method, &ui::Select::valueChanged, this,
            [this, row](const QVariant& value) { m_model.setMethod(row, value.toString()); });
    line->addWidget(method, 3);
    line->addWidget(amountField(row), 2);
    // There is no delete button on the row of an approved charge, so that payment cannot be
    // dropped from the form.
    if (m_model.canRemoveRows() && !m_model.rowLocked(row)) {
        auto* bin = new ui::Button(QString(), QStringLiteral("danger"), QStringLiteral("sm"), wrap);
        bin->setObjectName(QStringLiteral("paymentRemove%1").arg(row));
        bin->setIconName(QStringLiteral("delete"));
        bin->setAccessibleName(QStringLiteral("Quitar pago"));
        bin->setToolTip(QStringLiteral("Quitar pago"));
        bin->setFixedWidth(44);
        connect(bin, &QPushButton::clicked, this, [this, row] { m_model.removeRow(row); });
        line->addWidget(bin);
    }
    column->addLayout(line);
    auto* hint = coloured(QString(), ui::palette::dangerText, 12, QFont::Normal, wrap);
    hint->setWordWrap(true);
    hint->hide();
    // One hint is added per row, even while it is empty, so that its position matches the row;
    // refresh() fills and shows it.
    m_hints.push_back(hint);
    column->addWidget(hint);
    return wrap;
}

ui::Input* PaymentDialog::amountField(int row) {
    auto* field = new ui::Input(QStringLiteral("Monto"));
    field->setObjectName(QStringLiteral("paymentAmount%1").arg(row));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Filled before textChanged is connected, so the first text is not sent back to the model as
    // an edit.
    field->setText(m_model.rows()[row].amountText);
    field->setEnabled(m_model.amountEditable(row));
    // The filter is a child of the field and is deleted with it.
    field->installEventFilter(new SelectAllOnFocus(field));
    // Typed and accessibility-set text alike reach the model.
    connect(field, &QLineEdit::textChanged, this,
            [this, row](const QString& text) { m_model.setAmountText(row, text); });
    m_amounts.push_back(field);
    return field;
}

QWidget* PaymentDialog::quickAmounts() {
    // Six amounts do not fit the dialog's width in one line: they wrap onto even rows.
    auto* wrap = new QWidget();
    wrap->setObjectName(QStringLiteral("paymentQuickAmounts"));
    auto* line = new ui::CardGrid(0, wrap);
    line->setSpacing(6);
    for (const Money amount : m_model.suggestions()) {
        auto* b = new ui::Button(fmtMoney(amount, m_checkout.currency()), QStringLiteral("outline"),
                                 QStringLiteral("sm"), wrap);
        b->setObjectName(QStringLiteral("paymentQuick"));
        b->setFocusPolicy(Qt::StrongFocus); // reachable with Tab, chosen with Space
        connect(b, &QPushButton::clicked, this, [this, amount] { m_model.chooseSuggestion(amount); });
        // The amount is kept with its button so that refresh() can highlight the suggestion now
        // chosen.
        m_quick.emplace_back(amount, b);
        line->addWidget(b);
    }
    return wrap;
}

QWidget* PaymentDialog::summary() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("paymentSummary"));
    auto* grid = new QVBoxLayout(box);
    grid->setContentsMargins(0, 0, 0, 4);
    grid->setSpacing(2);
    auto* paidLine = new QHBoxLayout();
    paidLine->addWidget(ui::textLabel(QStringLiteral("Pagado"), "body", box));
    paidLine->addStretch();
    // The figures start without text; buildFooter() calls refresh() once they exist.
    m_paid = coloured(QString(), ui::palette::ink, 16, QFont::DemiBold, box);
    m_paid->setObjectName(QStringLiteral("paymentPaid"));
    paidLine->addWidget(m_paid);
    grid->addLayout(paidLine);
    auto* owedLine = new QHBoxLayout();
    // One caption and one figure serve both cases: refresh() turns them into either the pending
    // amount or the change.
    m_owedCaption = new QLabel(box);
    owedLine->addWidget(m_owedCaption);
    owedLine->addStretch();
    m_owed = new QLabel(box);
    m_owed->setObjectName(QStringLiteral("paymentOwed"));
    owedLine->addWidget(m_owed);
    grid->addLayout(owedLine);
    return box;
}

QWidget* PaymentDialog::terminalsBox() {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* caption = ui::textLabel(
        QStringLiteral("Cobrar con terminal Recurrente (envía el monto en tarjeta):"), "caption", box);
    caption->setWordWrap(true);
    column->addWidget(caption);
    for (int i = 0; i < int(m_model.terminals().size()); ++i) {
        // Created without a label, since its text comes from the model and can change with each
        // edit; refresh() sets it.
        auto* b = new ui::Button(QString(), QStringLiteral("outline"), QStringLiteral("sm"), box);
        b->setObjectName(QStringLiteral("paymentTerminal%1").arg(i));
        b->setIconName(QStringLiteral("credit-card"));
        // The position in the model's terminal list identifies the terminal when the request is
        // made.
        connect(b, &QPushButton::clicked, this, [this, i] { chargeTerminal(i); });
        m_terminalButtons.push_back(b);
        column->addWidget(b, 0, Qt::AlignLeft);
    }
    return box;
}

// The figures sit above the actions, outside the scrolling body: however many rows and terminals
// the body holds, the change to hand back stays in sight.
QWidget* PaymentDialog::buildFooter() {
    auto* footer = new QWidget();
    footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(summary());
    // Three actions are wider than the panel: they share even rows rather than squeeze their labels.
    auto* actions = new QWidget(footer);
    auto* line = new ui::CardGrid(0, actions);
    line->setSpacing(8);
    column->addWidget(actions);
    auto* cancel =
        new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    cancel->setObjectName(QStringLiteral("paymentCancel"));
    // Cancelling only hides the dialog, exactly like the modal's own close request.
    connect(cancel, &QPushButton::clicked, this, &PaymentDialog::close);
    m_pending = new ui::Button(QStringLiteral("Dejar pendiente"), QStringLiteral("outline"),
                               QStringLiteral("md"), footer);
    m_pending->setObjectName(QStringLiteral("paymentLeavePending"));
    connect(m_pending, &QPushButton::clicked, this, &PaymentDialog::leavePending);
    m_confirm = new ui::Button(QStringLiteral("Confirmar pago"), QStringLiteral("accent"),
                               QStringLiteral("md"), footer);
    m_confirm->setObjectName(QStringLiteral("paymentConfirm"));
    m_confirm->setIconName(QStringLiteral("cash"));
    connect(m_confirm, &QPushButton::clicked, this, &PaymentDialog::confirm);
    line->addWidget(cancel);
    line->addWidget(m_pending);
    line->addWidget(m_confirm);
    // The footer is built apart from the body, so it fills its own figures and button states.
    refresh();
    return footer;
}

void PaymentDialog::refresh() {
    const QString currency = m_checkout.currency();
    // Bounded by both lists, so a model that has gained or lost a row since the last rebuild is
    // not read past its end.
    for (int i = 0; i < int(m_amounts.size()) && i < int(m_model.rows().size()); ++i) {
        // Written only when different. That ends the loop from field to model and back, and it
        // spares the field being typed in, where setText() would move the cursor to the end.
        if (ui::Input* field = m_amounts[i]; field && field->text() != m_model.rows()[i].amountText)
            field->setText(m_model.rows()[i].amountText);
        if (QLabel* hint = i < int(m_hints.size()) ? m_hints[i].data() : nullptr) {
            hint->setText(m_model.hintOf(i));
            hint->setVisible(!hint->text().isEmpty());
        }
    }
    for (auto& [amount, button] : m_quick)
        if (button)
            button->setVariant(m_model.isSuggestionChosen(amount) ? QStringLiteral("accent")
                                                                  : QStringLiteral("outline"));
    if (m_paid)
        m_paid->setText(fmtMoney(m_model.paid(), currency));
    if (m_owedCaption && m_owed) {
        const bool owed = m_model.showsPending();
        const QColor colour = owed ? ui::palette::warningText : ui::palette::accent;
        m_owedCaption->setText(owed ? QStringLiteral("Pendiente") : QStringLiteral("Vuelto (efectivo)"));
        m_owed->setText(fmtMoney(owed ? m_model.pending() : m_model.change(), currency));
        for (QLabel* l : {m_owedCaption.data(), m_owed.data()}) {
            // The caption stays at 16 px and only the figure is large; weight and colour change
            // together with the meaning, so both labels are restyled each time.
            l->setFont(ui::uiFont(l == m_owed ? kOwedPixels : 16, owed ? QFont::DemiBold : QFont::Bold));
            l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(colour)));
        }
    }
    if (m_approved) {
        m_approved->setText(m_model.approvedChargeText(currency));
        m_approved->setVisible(!m_approved->text().isEmpty());
    }
    if (m_error) {
        // The message comes from the sale model, not the payment model, which is why the sale's
        // change signal also leads here.
        m_error->setText(m_sale.error());
        m_error->setVisible(!m_sale.error().isEmpty());
    }
    for (int i = 0; i < int(m_terminalButtons.size()); ++i)
        if (ui::Button* b = m_terminalButtons[i]) {
            b->setLabel(m_model.terminalButtonText(i, currency));
            // Disabled while a submission runs, so a second press cannot send another charge
            // meanwhile.
            b->setEnabled(!m_model.submitting());
        }
    if (m_pending) {
        m_pending->setLoading(m_model.submitting());
        m_pending->setEnabled(!m_model.submitting());
    }
    if (m_confirm) {
        m_confirm->setLoading(m_model.submitting());
        // Leaving the sale pending is only blocked by a running submission, whereas confirming
        // also depends on the model's own check of the payments.
        m_confirm->setEnabled(m_model.confirmable());
    }
}

void PaymentDialog::confirm() {
    // The Enter shortcuts get here without passing the confirm button, so its disabled state is no
    // guard. The model decides again and returns nothing when the payment cannot be confirmed.
    const std::optional<PaymentConfirmation> sent = m_model.confirm();
    if (!sent)
        return;
    m_checkout.confirm(sent->payments, sent->change);
}

void PaymentDialog::leavePending() {
    // The model must agree first; on a refusal the checkout is not told and the dialog stays as it
    // is.
    if (m_model.leavePending())
        m_checkout.leavePending();
}

void PaymentDialog::chargeTerminal(int terminal) {
    // The request is fixed before the question below, so the amount the cashier agrees to is the
    // amount sent.
    const std::optional<TerminalRequest> request = m_model.terminal(terminal);
    if (!request)
        return;
    // The terminal never answered the last charge: the card may already be charged.
    const bool again = m_checkout.terminalOutcomeUnknown() && !m_checkout.approvedCharge();
    // Asked only when an earlier charge has no known outcome and none is approved. Declining
    // returns before anything reaches the terminal.
    if (again && !ui::confirm(m_modal->panel(),
                              {QStringLiteral("Cobrar con terminal"),
                               QStringLiteral("La terminal no respondió al cobro anterior de esta venta. "
                                              "Revisa la terminal: si ese cobro aparece aprobado, no cobres "
                                              "de nuevo. ¿Enviar un nuevo cobro de %1?")
                                   .arg(fmtMoney(request->amount, m_checkout.currency())),
                               QStringLiteral("Cobrar de nuevo"), QStringLiteral("Volver")}))
        return;
    // A true flag here means the cashier has just accepted a repeated charge. The current payments
    // go along with the request, so the checkout has the whole split and not just the card's part.
    m_checkout.chargeWithTerminal(*request, m_model.payments(), again);
}

} // namespace vdr
