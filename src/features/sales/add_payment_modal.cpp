/*
 * Runs the dialog that takes one payment on a transaction, from opening to the server's answer.
 * open() sets up one query for the balance and one for the payment methods, and their changes lead
 * to render(), which puts the shared state into whichever widgets exist. User edits go through
 * setAmount() and setMethod(), which also drop the idempotency key. submit() sends the payment,
 * and finish() or fail() ends the attempt. While m_sending is set, open(), close() and submit() do
 * nothing, so an attempt under way keeps its transaction and its dialog.
 */
#include "features/sales/add_payment_modal.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/sync.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vdr {

namespace json = boost::json;

namespace {

// Hands back the raw JSON rather than the typed record, because the query holds JSON values and
// balanceOwed() reads the amounts out of them later.
QCoro::Task<json::value> fetchPaymentInfo(qint64 id) {
    const PaymentInfo info = co_await getTransactionPayment(id);
    co_return json::value(info.raw());
}

// Default sender. The payment is taken by value so the coroutine owns it while suspended, after
// submit() has returned.
QCoro::Task<json::value> sendPayment(qint64 id, PaymentInput payment) {
    co_return co_await addTransactionPayment(id, std::move(payment));
}

} // namespace

// Body and footer are given as builders, so their widgets may not exist yet when other methods
// run. That is why the widget members are QPointers and are tested before use.
AddPaymentModal::AddPaymentModal(QWidget* owner)
    : QObject(owner), m_modal(new ui::Modal(owner, QStringLiteral("Agregar pago"))), m_send(sendPayment) {
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &AddPaymentModal::close);
}

AddPaymentModal::AddPaymentModal(qint64 transactionId, QWidget* owner) : AddPaymentModal(owner) {
    open(transactionId);
}

AddPaymentModal::~AddPaymentModal() = default;

// Can be called again for the same or another transaction. Reopening the same one keeps the typed
// amount and the key, so a retry after a failed send still counts as the same submission.
void AddPaymentModal::open(qint64 transactionId) {
    if (m_sending)
        return;
    // An amount or key left from another transaction must not carry over to this one.
    if (m_transactionId != transactionId) {
        m_amount.clear();
        m_key.clear();
    }
    m_transactionId = transactionId;
    m_error.clear(); // an error of an earlier opening no longer applies
    // Observers of an earlier opening go first, so their signals cannot reach this one. Deleting
    // is harmless when there are none, since the pointers are then null.
    delete m_info.data();
    delete m_methods.data();
    // The balance is never served from a cache: read now, dropped as soon as the dialog closes.
    QueryOptions fresh;
    fresh.staleTime = 0;
    fresh.gcTime = 0;
    fresh.retry = 0;
    m_info = new QueryObserver(this);
    connect(m_info, &QueryObserver::changed, this, &AddPaymentModal::render);
    m_info->setQuery(
        txPaymentKey(transactionId), [transactionId] { return fetchPaymentInfo(transactionId); }, fresh);
    // Asks for a read on this opening explicitly. Until it ends balance() answers nothing, even if
    // the observer holds older data.
    m_info->refetch();
    m_methods = useQuery(this, paymentMethodsKey(), [] { return getPaymentMethods(); });
    connect(m_methods, &QueryObserver::changed, this, &AddPaymentModal::renderMethods);
    // Opened only after both observers exist, because the body and footer render from them.
    m_modal->setOpen(true);
    if (m_amountInput)
        QTimer::singleShot(0, m_amountInput, qOverload<>(&QWidget::setFocus));
}

// The typed amount, the method and the key survive closing. Only the observers are dropped, after
// which balance() is unknown.
void AddPaymentModal::close() {
    if (m_sending)
        return;
    m_modal->setOpen(false);
    delete m_info.data();
    delete m_methods.data();
    Q_EMIT closed();
}

bool AddPaymentModal::isOpen() const {
    return m_modal->isOpen();
}

std::optional<Money> AddPaymentModal::balance() const {
    // A balance still loading, or one that failed, is not known: it is never shown as zero.
    if (!m_info || m_info->isError() || m_info->isFetching())
        return std::nullopt;
    return balanceOwed(m_info->data());
}

QString AddPaymentModal::balanceText() const {
    return vdr::balanceText(balance(), useBusiness().currencySymbol);
}

// A blank field gets no hint, and neither does a zero that parses, although canRegister() refuses
// both.
QString AddPaymentModal::amountHint() const {
    return !m_amount.trimmed().isEmpty() && !parseAmount(m_amount) ? amountFieldHint() : QString();
}

// The balance plays no part here: a payment can be registered while it is unknown, and an amount
// above it is not refused.
bool AddPaymentModal::canRegister() const {
    return !m_sending && m_transactionId && registrableAmount(m_amount).has_value();
}

// Reached both from code and from the field's textChanged. Setting the field's text below calls
// this method again with the same text, and the equality test ends that second call.
void AddPaymentModal::setAmount(const QString& text) {
    if (text == m_amount)
        return;
    m_amount = text;
    // A different amount is a new submission. Keeping the old key could make it pass for a repeat
    // of the earlier one.
    m_key.clear();
    if (m_amountInput && m_amountInput->text() != text)
        m_amountInput->setText(text);
    render();
}

void AddPaymentModal::setMethod(const QString& key) {
    if (key == m_method)
        return;
    m_method = key;
    m_key.clear();
    render();
}

// Does nothing while the balance is unknown. A balance of zero fills in 0, which canRegister()
// then refuses.
void AddPaymentModal::payAll() {
    if (const auto owed = balance())
        setAmount(payAllText(*owed));
}

// Reached from the button and from Enter in the amount field, so it checks canRegister() itself
// instead of relying on the button being disabled.
void AddPaymentModal::submit() {
    const auto amount = registrableAmount(m_amount);
    if (!canRegister() || !amount)
        return;
    // A key still present belongs to a failed attempt with the same amount and method, and is sent
    // again unchanged.
    if (m_key.empty())
        m_key = newIdempotencyKey();
    // Set before the send starts, so a second press or Enter is turned away by canRegister().
    m_sending = true;
    m_error.clear();
    render();
    ui::runFor<json::value>(
        this, m_send(*m_transactionId, paymentBody(*amount, m_method, m_key)),
        [this](json::value answer) { finish(answer); }, [this](std::exception_ptr error) { fail(error); });
}

// An answer that arrives without an exception may still be a refusal, so it is checked before
// anything is cleared. A refusal takes the same path as a failed send.
void AddPaymentModal::finish(const json::value& answer) {
    try {
        checkPaymentAnswer(answer);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // Reset before paid() is emitted: close() is ignored while sending, so a handler that closes
    // the dialog would otherwise have no effect.
    m_sending = false;
    m_key.clear();
    // Cleared before the field, so the field's textChanged finds the same empty text in
    // setAmount() and stops there.
    m_amount.clear();
    if (m_amountInput)
        m_amountInput->clear();
    render();
    // The queued payment is already in the outbox, so the badge's count includes it.
    ui::runFor(&useSync(), useSync().refreshCount());
    Q_EMIT paid();
}

// Leaves the amount, method and key as they were, so pressing again repeats the same submission.
void AddPaymentModal::fail(std::exception_ptr error) {
    m_sending = false;
    m_error = paymentFailureText(error);
    render();
}

QWidget* AddPaymentModal::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("addPayment"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("balanceBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#balanceBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(ui::css(ui::palette::warningSoft), ui::css(ui::palette::warningBorder)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 10, 14, 10);
    boxColumn->addWidget(ui::textLabel(QStringLiteral("Saldo pendiente"), "caption", box));
    m_balanceLabel = ui::textLabel(QString(), "value", box);
    m_balanceLabel->setObjectName(QStringLiteral("balanceValue"));
    m_balanceLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::warningText)));
    boxColumn->addWidget(m_balanceLabel);
    column->addWidget(box);

    m_methodSelect = new ui::Select(body);
    m_methodSelect->setObjectName(QStringLiteral("paymentMethod"));
    m_methodSelect->setAccessibleName(QStringLiteral("Método de pago"));
    connect(m_methodSelect, &ui::Select::valueChanged, this,
            [this](const QVariant& value) { setMethod(value.toString()); });
    column->addWidget(m_methodSelect);

    auto* amountRow = new QHBoxLayout();
    m_amountInput = new ui::Input(QStringLiteral("Monto"), QString(), body);
    m_amountInput->setObjectName(QStringLiteral("paymentAmount"));
    // The text lives in m_amount, so a newly built field shows what was typed before.
    m_amountInput->setText(m_amount);
    m_amountInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_amountInput, &QLineEdit::textChanged, this, &AddPaymentModal::setAmount);
    connect(m_amountInput, &QLineEdit::returnPressed, this, &AddPaymentModal::submit);
    amountRow->addWidget(m_amountInput, 1);
    m_payAll = new ui::Button(QStringLiteral("Todo"), QStringLiteral("outline"), QStringLiteral("md"), body);
    connect(m_payAll, &QPushButton::clicked, this, &AddPaymentModal::payAll);
    amountRow->addWidget(m_payAll);
    column->addLayout(amountRow);
    m_amountHint = ui::textLabel(QString(), "muted", body);
    m_amountHint->setObjectName(QStringLiteral("paymentAmountHint"));
    m_amountHint->setWordWrap(true);
    column->addWidget(m_amountHint);

    m_errorLabel = ui::textLabel(QString(), "body", body);
    m_errorLabel->setObjectName(QStringLiteral("paymentError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::danger)));
    column->addWidget(m_errorLabel);

    // Called once every body widget exists, since it ends in render(), which fills the balance,
    // hint and error as well.
    renderMethods();
    QTimer::singleShot(0, m_amountInput, qOverload<>(&QWidget::setFocus));
    return body;
}

QWidget* AddPaymentModal::buildFooter() {
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_cancel =
        new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    connect(m_cancel, &QPushButton::clicked, this, &AddPaymentModal::close);
    row->addWidget(m_cancel);
    m_register = new ui::Button(QStringLiteral("Registrar pago"), QStringLiteral("accent"),
                                QStringLiteral("md"), footer);
    m_register->setObjectName(QStringLiteral("registerPayment"));
    connect(m_register, &QPushButton::clicked, this, &AddPaymentModal::submit);
    row->addWidget(m_register);
    // The body's render may have run before these buttons existed, so their enabled and loading
    // states are set here.
    render();
    return footer;
}

// Runs when the body is built and whenever the methods query changes. With no data yet,
// paymentMethodOptions() supplies the fallback list.
void AddPaymentModal::renderMethods() {
    if (!m_methodSelect)
        return;
    std::vector<ui::SelectOption> options;
    for (const PaymentMethodChoice& m : paymentMethodOptions(m_methods ? m_methods->data() : nullptr))
        options.push_back({m.key, m.label});
    // A list that arrives late keeps the method already chosen when it is still offered.
    const QSignalBlocker quiet(m_methodSelect);
    m_methodSelect->setOptions(options);
    m_methodSelect->setValue(m_method);
    // If the chosen method is no longer offered, m_method takes what the select now holds, so the
    // method sent matches the one shown.
    if (m_methodSelect->value().toString() != m_method)
        setMethod(m_methodSelect->value().toString());
    render();
}

// Safe to call at any moment, with all, some or none of the widgets built. It derives everything
// from the members and changes none of the payment state.
void AddPaymentModal::render() {
    if (m_balanceLabel)
        m_balanceLabel->setText(balanceText());
    if (m_errorLabel) {
        m_errorLabel->setText(m_error);
        m_errorLabel->setVisible(!m_error.isEmpty());
    }
    if (m_amountHint) {
        m_amountHint->setText(amountHint());
        m_amountHint->setVisible(!m_amountHint->text().isEmpty());
    }
    if (m_payAll)
        m_payAll->setEnabled(!m_sending && balance().has_value());
    if (m_amountInput)
        m_amountInput->setEnabled(!m_sending);
    if (m_methodSelect)
        m_methodSelect->setEnabled(!m_sending);
    if (m_cancel)
        m_cancel->setEnabled(!m_sending);
    if (m_register) {
        m_register->setLoading(m_sending);
        m_register->setEnabled(canRegister());
    }
    // The hint and error labels appear and disappear, which changes the height the dialog needs.
    if (m_modal->isOpen())
        m_modal->fitToContent();
}

} // namespace vdr
