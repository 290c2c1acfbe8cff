#include "features/pos/checkout.h"

#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/dates.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/logger.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "lib/sync.h"

#include <algorithm>

namespace vdr {

namespace checkout_text {
QString charged() {
    return QStringLiteral("Venta cobrada con éxito.");
}
QString queued() {
    return QStringLiteral("Venta guardada · se enviará al reconectar.");
}
QString failed() {
    return QStringLiteral("No se pudo cobrar.");
}
QString alreadyCharged() {
    return QStringLiteral("Esta venta ya fue cobrada en otra caja.");
}
QString declined() {
    return QStringLiteral("La terminal rechazó el cobro.");
}
QString terminalError() {
    return QStringLiteral("Error con la terminal.");
}
QString printFailed(const QString& detail) {
    return QStringLiteral("No se pudo imprimir: ") +
           (detail.isEmpty() ? QStringLiteral("revisa que la impresora esté en línea") : detail);
}
} // namespace checkout_text

namespace {

const QString kScope = QStringLiteral("checkout");

QCoro::Task<Sell> liveCreate(SellInput sale) {
    co_return co_await createSell(std::move(sale));
}
QCoro::Task<Sell> liveUpdate(qint64 id, SellInput sale) {
    co_return co_await updateSell(id, std::move(sale));
}
QCoro::Task<Sell> liveGet(qint64 id) {
    co_return co_await getSellById(id);
}
QCoro::Task<> liveAttach(qint64 id) {
    co_await attachSaleToRegister(id);
}
QCoro::Task<ChargeResult> liveCharge(ChargeRequest charge) {
    co_return co_await chargeTerminal(std::move(charge));
}
QCoro::Task<std::optional<LocationDetail>> liveLocation(qint64 id) {
    co_return co_await getLocation(id);
}
QCoro::Task<TerminalList> liveTerminals() {
    co_return co_await getTerminals();
}
QCoro::Task<bool> liveAutoPrint() {
    co_return co_await secureStore().read(settings::autoPrint);
}
QCoro::Task<> livePrint(ReceiptData receipt) {
    co_await printReceipt(std::move(receipt));
}

// Still waiting to be charged: a suspended draft. Anything else was finished elsewhere (or by our
// own earlier attempt whose answer was lost).
bool stillHeld(const Sell& sale) {
    return sale.status() == QStringLiteral("draft") && sale.isSuspend();
}

json::value chargeLog(const ApprovedCharge& c) {
    return json::object{{"terminal_db_id", c.terminal.id},
                        {"terminal", c.terminal.name.toStdString()},
                        {"amount", c.amount.toWire()},
                        {"charge_id", c.chargeId.toStdString()}};
}

} // namespace

CheckoutServices CheckoutServices::live() {
    CheckoutServices s;
    s.createSell = liveCreate;
    s.updateSell = liveUpdate;
    s.getSell = liveGet;
    s.attachSaleToRegister = liveAttach;
    s.chargeTerminal = liveCharge;
    s.location = liveLocation;
    s.terminals = liveTerminals;
    s.refreshCount = refreshSyncCount;
    s.autoPrint = liveAutoPrint;
    s.print = livePrint;
    s.transactionDate = [] {
        return transactionTimestamp();
    };
    // The es-GT default date-and-time form: 15/3/2025, 10:42:00.
    s.receiptDate = [] {
        return clock::now().toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
    };
    s.businessName = [] {
        return useBusiness().businessName;
    };
    s.currency = [] {
        const QString symbol = useBusiness().currencySymbol;
        return symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    };
    s.newKey = newIdempotencyKey;
    return s;
}

const std::vector<MethodOption>& FALLBACK_METHODS() {
    static const std::vector<MethodOption> methods{{kCash, QStringLiteral("Efectivo"), std::nullopt},
                                                   {kCard, QStringLiteral("Tarjeta"), std::nullopt}};
    return methods;
}

std::vector<MethodOption> methodOptions(const std::optional<LocationDetail>& location) {
    std::vector<MethodOption> out;
    if (location)
        for (const LocationPaymentMethod& m : location->paymentMethods())
            out.push_back(MethodOption{m.name(), m.label(), m.accountId()});
    return out.empty() ? FALLBACK_METHODS() : out;
}

std::vector<TerminalOption> terminalOptions(const std::optional<TerminalList>& answer) {
    std::vector<TerminalOption> out;
    if (answer && answer->enabled())
        for (const Terminal& t : answer->terminals())
            out.push_back(TerminalOption{t.id(), t.name()});
    return out;
}

Checkout::Checkout(PosSaleModel& sale, CheckoutPlace place, CheckoutServices services)
    : QObject(&sale), m_sale(sale), m_place(std::move(place)), m_services(std::move(services)),
      m_methods(FALLBACK_METHODS()) {
    connect(&m_sale, &PosSaleModel::changed, this, [this] {
        // A kept card charge belongs to its ticket: once that ticket is gone, say so in the log.
        if (m_approved && !submitting() && (m_sale.ticket().empty() || m_sale.chargingId() != m_approvedFor))
            forgetCharge(
                QStringLiteral("Venta descartada con un cobro con tarjeta aprobado; no se revirtió."));
    });
}

QCoro::Task<> Checkout::loadOptions() {
    QPointer<Checkout> self(this);
    std::optional<LocationDetail> location;
    try {
        location = co_await m_services.location(m_place.locationId);
    } catch (const std::exception& e) {
        logger().warn(kScope,
                      QStringLiteral("Métodos de pago no disponibles: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    setMethods(methodOptions(location));
    std::optional<TerminalList> terminals;
    try {
        terminals = co_await m_services.terminals();
    } catch (const std::exception& e) {
        logger().warn(kScope, QStringLiteral("Terminales no disponibles: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    setTerminals(terminalOptions(terminals));
}

void Checkout::setMethods(std::vector<MethodOption> methods) {
    m_methods = methods.empty() ? FALLBACK_METHODS() : std::move(methods);
    Q_EMIT changed();
}

void Checkout::setTerminals(std::vector<TerminalOption> terminals) {
    m_terminals = std::move(terminals);
    Q_EMIT changed();
}

bool Checkout::begin() {
    if (submitting())
        return true; // the dialog comes back showing the charge under way
    if (!m_sale.canCharge())
        return false;
    m_sale.clearMessages();
    return true;
}

ChargeSnapshot Checkout::snapshot() const {
    return ChargeSnapshot{m_sale.ticket().lines(), m_sale.total(), m_sale.customer(),
                          m_sale.priceGroup(),     m_sale.agent(), m_sale.chargingId()};
}

std::optional<qint64> Checkout::accountOf(const QString& method) const {
    for (const MethodOption& m : m_methods)
        if (m.value == method)
            return m.accountId;
    return std::nullopt;
}

QString Checkout::labelOf(const QString& method) const {
    for (const MethodOption& m : m_methods)
        if (m.value == method)
            return m.label;
    return method;
}

std::string Checkout::keyFor(const ChargeSnapshot& s) {
    QString ticket = QString::number(m_place.locationId) + QLatin1Char('|') +
                     QString::number(s.chargingId.value_or(0)) + QLatin1Char('|') +
                     QString::number(s.customer ? s.customer->id() : 0);
    for (const CartLine& l : s.lines)
        ticket += QStringLiteral("|%1:%2:%3").arg(l.variationId).arg(l.qty, 0, 'g', 17).arg(l.price.cents());
    if (!m_key || ticket != m_keyTicket) {
        m_key = m_services.newKey();
        m_keyTicket = ticket;
    }
    return *m_key;
}

SellInput Checkout::assemble(const ChargeSnapshot& s, const std::vector<PaymentEntry>& payments,
                             Money change) {
    SellInput sale;
    sale.location_id = m_place.locationId;
    sale.contact_id = s.customer ? s.customer->id() : 0;
    sale.transaction_date = m_services.transactionDate();
    sale.status = QStringLiteral("final");
    sale.is_suspend = 0;
    sale.change_return = change.toMajor();
    sale.commission_agent = NullableField<qint64>(std::in_place, s.agent);
    sale.selling_price_group_id = NullableField<qint64>(std::in_place, s.priceGroup);
    for (const CartLine& l : s.lines)
        sale.products.push_back(SellProductLine{l.product.id(), l.variationId, l.qty, l.price.toMajor()});
    std::vector<SellPaymentLine> lines;
    for (const PaymentEntry& p : payments)
        lines.push_back(SellPaymentLine{p.amount.toMajor(), p.method.toStdString(),
                                        NullableField<qint64>(std::in_place, p.accountId)});
    sale.payments = std::move(lines);
    // A finished held sale is not created, so it takes no key (the server keeps its own id).
    if (!s.chargingId)
        sale.idempotency_key = keyFor(s);
    return sale;
}

ReceiptData Checkout::receiptFor(const ChargeSnapshot& s, const std::vector<PaymentEntry>& payments,
                                 Money change) const {
    ReceiptData r;
    r.businessName = m_services.businessName();
    r.locationName = m_place.locationName;
    r.dateStr = m_services.receiptDate();
    r.customerName = s.customer ? s.customer->name() : QStringLiteral("Consumidor Final");
    r.currency = m_services.currency();
    for (const CartLine& l : s.lines)
        r.items.push_back(ReceiptItem{l.name(), l.qty, l.price.toMajor()});
    r.total = s.total.toMajor();
    for (const PaymentEntry& p : payments)
        r.payments.push_back(ReceiptPayment{labelOf(p.method), p.amount.toMajor()});
    r.change = change.toMajor();
    return r;
}

std::vector<PaymentEntry> Checkout::withCard(const ApprovedCharge& charge,
                                             const std::vector<PaymentEntry>& rows, Money total) const {
    std::vector<PaymentEntry> out{PaymentEntry{kCard, charge.amount, accountOf(kCard)}};
    Money owed = total - charge.amount;
    // The other rows keep their methods as far as they are needed; the card stands for the card rows.
    for (const PaymentEntry& row : rows) {
        if (owed <= Money())
            break;
        if (row.method == kCard || row.amount <= Money())
            continue;
        const Money take = std::min(row.amount, owed);
        out.push_back(PaymentEntry{row.method, take, row.accountId});
        owed -= take;
    }
    if (owed > Money())
        out.push_back(PaymentEntry{kCash, owed, accountOf(kCash)});
    return out;
}

QCoro::Task<ChargeOutcome> Checkout::confirm(std::vector<PaymentEntry> payments, Money change) {
    if (m_approved)
        co_return co_await charge(withCard(*m_approved, payments, m_sale.total()), Money());
    co_return co_await charge(std::move(payments), change);
}

QCoro::Task<ChargeOutcome> Checkout::leavePending() {
    // A card already charged is recorded as paid; only the rest stays owed.
    std::vector<PaymentEntry> payments;
    if (m_approved)
        payments.push_back(PaymentEntry{kCard, m_approved->amount, accountOf(kCard)});
    co_return co_await charge(std::move(payments), Money());
}

QCoro::Task<ChargeOutcome> Checkout::chargeWithTerminal(TerminalRequest request,
                                                        std::vector<PaymentEntry> rows) {
    if (submitting() || m_sale.ticket().empty() || !m_sale.customer())
        co_return ChargeOutcome::Busy;
    if (m_approved)
        co_return co_await charge(withCard(*m_approved, rows, m_sale.total()), Money());
    QPointer<Checkout> self(this);
    m_sale.setError(QString());
    setTerminalBusy(true);
    ChargeRequest req;
    req.terminal_db_id = request.terminal.id;
    req.amount = request.amount.toMajor();
    req.currency = QStringLiteral("GTQ"); // the provider's currency, whatever the shop's symbol
    std::optional<ChargeResult> answer;
    QString failure;
    try {
        answer = co_await m_services.chargeTerminal(req);
    } catch (...) {
        failure = actionErrorText(std::current_exception(), checkout_text::terminalError());
    }
    if (!self)
        co_return ChargeOutcome::Failed;
    setTerminalBusy(false);
    if (!answer) {
        fail(failure.isEmpty() ? checkout_text::terminalError() : failure);
        co_return ChargeOutcome::Failed;
    }
    if (!answer->success()) {
        const QString message = answer->message().value_or(QString());
        fail(message.isEmpty() ? checkout_text::declined() : message);
        co_return ChargeOutcome::Failed;
    }
    m_approved = ApprovedCharge{request.terminal, request.amount, answer->chargeId().value_or(QString())};
    m_approvedFor = m_sale.chargingId();
    logger().info(kScope, QStringLiteral("Cobro con tarjeta aprobado"), chargeLog(*m_approved));
    Q_EMIT changed();
    co_return co_await charge(withCard(*m_approved, rows, m_sale.total()), Money());
}

std::optional<QString> Checkout::cancelQuestion() const {
    if (!m_approved)
        return std::nullopt;
    return QStringLiteral("Esta venta tiene un cobro con tarjeta aprobado de %1 que no se puede revertir "
                          "desde aquí. ¿Cancelar la venta de todos modos?")
        .arg(fmtMoney(m_approved->amount, m_services.currency()));
}

void Checkout::cancelSale() {
    if (submitting())
        return;
    if (m_approved)
        forgetCharge(QStringLiteral("Venta cancelada con un cobro con tarjeta aprobado; no se revirtió."));
    m_key.reset();
    m_sale.reset();
}

void Checkout::forgetCharge(const QString& why) {
    logger().warn(kScope, why, chargeLog(*m_approved));
    m_approved.reset();
    Q_EMIT changed();
}

void Checkout::syncBusy() {
    // The ticket stays as it was confirmed until the charge or the terminal has answered.
    m_sale.setCharging(submitting());
    Q_EMIT changed();
}

void Checkout::setTerminalBusy(bool busy) {
    m_terminalBusy = busy;
    syncBusy();
}

QCoro::Task<ChargeOutcome> Checkout::charge(std::vector<PaymentEntry> payments, Money change) {
    if (m_charging || m_terminalBusy || m_sale.ticket().empty() || !m_sale.customer())
        co_return ChargeOutcome::Busy;
    QPointer<Checkout> self(this);
    const ChargeSnapshot s = snapshot();
    m_charging = true;
    syncBusy();
    const SellInput input = assemble(s, payments, change);
    ReceiptData receipt = receiptFor(s, payments, change);
    std::optional<Sell> result;
    bool alreadyCharged = false;
    QString failure;
    try {
        if (s.chargingId) {
            const Sell current = co_await m_services.getSell(*s.chargingId);
            if (!self)
                co_return ChargeOutcome::Failed;
            // An answer that is not this sale tells nothing: the ticket stays for a retry.
            if (current.id() != s.chargingId)
                throw std::runtime_error("held sale unreadable");
            alreadyCharged = !stillHeld(current);
            if (!alreadyCharged)
                result = co_await m_services.updateSell(*s.chargingId, input);
        } else {
            result = co_await m_services.createSell(input);
        }
    } catch (...) {
        failure = actionErrorText(std::current_exception(), checkout_text::failed());
    }
    if (!self)
        co_return ChargeOutcome::Failed;
    if (result && !result->isOffline() && result->id()) {
        try {
            co_await m_services.attachSaleToRegister(*result->id());
        } catch (...) {
            // The sale stands; only the register's summary misses it.
        }
        if (!self)
            co_return ChargeOutcome::Failed;
    }
    m_charging = false;
    syncBusy();
    if (alreadyCharged) {
        // Nothing is sent: charging it again would finish it twice.
        m_key.reset();
        m_sale.reset();
        m_sale.setError(checkout_text::alreadyCharged());
        Q_EMIT finished(ChargeOutcome::AlreadyCharged);
        co_return ChargeOutcome::AlreadyCharged;
    }
    if (!result) {
        fail(failure.isEmpty() ? checkout_text::failed() : failure);
        co_return ChargeOutcome::Failed;
    }
    co_return succeed(*result, input, std::move(receipt));
}

ChargeOutcome Checkout::succeed(const Sell& result, const SellInput& input, ReceiptData receipt) {
    const bool offline = result.isOffline();
    const ChargeOutcome outcome = offline ? ChargeOutcome::Queued : ChargeOutcome::Recorded;
    Q_EMIT finished(outcome);
    m_key.reset();
    m_approved.reset();
    m_sale.reset();
    m_lastReceipt = receipt;
    ++m_receiptSerial;
    m_lastPrinted = m_lastOnPaper = false;
    m_sale.setFlash(offline ? checkout_text::queued() : checkout_text::charged());
    if (offline)
        m_sale.recordQueuedSale(input.products);
    else
        m_sale.recordOnlineSale(input.products);
    m_services.refreshCount();
    Q_EMIT recorded(input, offline);
    Q_EMIT changed();
    autoPrint(QPointer<Checkout>(this), std::move(receipt), m_receiptSerial);
    return outcome;
}

void Checkout::fail(QString text) {
    m_sale.setError(std::move(text));
    Q_EMIT changed();
}

QCoro::Task<> Checkout::autoPrint(QPointer<Checkout> self, ReceiptData receipt, quint64 serial) {
    bool on = false;
    try {
        on = co_await self->m_services.autoPrint();
    } catch (...) {
        // An unreadable setting prints nothing; "Imprimir" stays.
    }
    if (!self || !on)
        co_return;
    if (self->m_receiptSerial == serial)
        self->printKept(); // the first print, unless "Imprimir" was quicker
    else
        co_await doPrint(self, std::move(receipt), 0); // a later sale already took its place
}

void Checkout::printLast() {
    printKept();
}

// With auto-print off nothing is on paper yet: the first print from either link is the original.
void Checkout::reprintLast() {
    printKept();
}

void Checkout::printKept() {
    if (!m_lastReceipt)
        return;
    ReceiptData receipt = *m_lastReceipt;
    receipt.copy = m_lastPrinted;
    m_lastPrinted = true;
    doPrint(QPointer<Checkout>(this), std::move(receipt), m_receiptSerial);
}

QCoro::Task<> Checkout::doPrint(QPointer<Checkout> self, ReceiptData receipt, quint64 serial) {
    const bool original = !receipt.copy;
    QString detail;
    try {
        co_await self->m_services.print(std::move(receipt));
        if (self && serial != 0 && self->m_receiptSerial == serial)
            self->m_lastOnPaper = true;
        co_return;
    } catch (const std::exception& e) {
        detail = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (!self)
        co_return;
    // The next print is the customer's original again, unless another print of it got through.
    if (original && serial != 0 && self->m_receiptSerial == serial)
        self->m_lastPrinted = self->m_lastOnPaper;
    // The sale is recorded all the same; only the paper is missing.
    self->m_sale.setError(checkout_text::printFailed(detail));
}

} // namespace vdr
