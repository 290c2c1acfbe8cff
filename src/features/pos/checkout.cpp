/*
 * Turns the ticket on the sale screen into a recorded sale and its receipt. confirm, leavePending
 * and chargeWithTerminal lead to charge, which takes a snapshot, sends it and passes the result to
 * succeed or fail. m_approved holds a card charge whose sale is not recorded yet; it survives a
 * failed write, so a retry reuses it instead of charging the card again. Idempotency keys mark
 * retries as the same sale. m_charging and m_terminalBusy keep the ticket locked while a request
 * is out, and a weak pointer to the object is checked after the awaits, since it may be gone by
 * then.
 */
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
// Used when the terminal request ended without an answer. It sends the cashier to the device
// because another attempt could charge the card twice.
QString terminalUnknown() {
    return QStringLiteral("No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar.");
}
QString approvedButChargedElsewhere(const QString& amount) {
    return QStringLiteral("Cobro con tarjeta aprobado: %1 — la venta ya estaba cobrada; anula el cobro en "
                          "la terminal.")
        .arg(amount);
}
// detail is empty when the print failed with something other than a std::exception; a general hint
// about the printer then takes its place.
QString printFailed(const QString& detail) {
    return QStringLiteral("No se pudo imprimir: ") +
           (detail.isEmpty() ? QStringLiteral("revisa que la impresora esté en línea") : detail);
}
} // namespace checkout_text

namespace {

const QString kCheckoutScope = QStringLiteral("checkout");

// The wrappers take their arguments by value, so the coroutine frame owns them while the request
// is suspended; a reference could dangle once the caller's object is gone.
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

// Still waiting to be charged: a suspended draft. Anything else was finished: elsewhere, or by our
// own earlier attempt whose answer was lost (its key tells).
bool stillHeld(const Sell& sale) {
    // Both parts are needed: a draft that is not suspended does not count as held.
    return sale.status() == QStringLiteral("draft") && sale.isSuspend();
}

// Checkout has no call that reverses a card charge, so the log entry carries what a person needs
// to find it on the terminal.
json::value chargeLog(const ApprovedCharge& c) {
    return json::object{{"terminal_db_id", c.terminal.id},
                        {"terminal", c.terminal.name.toStdString()},
                        {"amount", c.amount.toWire()},
                        {"charge_id", c.chargeId.toStdString()}};
}

} // namespace

// Connects the services to the real calls; a caller can hand Checkout a different set. keepCharge
// and keptCharge are not set here, and the methods that use them test them first.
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
        // A business without a symbol falls back to Q, so amounts on receipts and in messages are
        // not left without a currency.
        return symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    };
    s.newKey = newIdempotencyKey;
    return s;
}

const std::vector<MethodOption>& FALLBACK_METHODS() {
    // The fallback methods carry no account id, so payments made with them name no account.
    static const std::vector<MethodOption> methods{{kCash, QStringLiteral("Efectivo"), std::nullopt},
                                                   {kCard, QStringLiteral("Tarjeta"), std::nullopt}};
    return methods;
}

std::vector<MethodOption> methodOptions(const std::optional<LocationDetail>& location) {
    std::vector<MethodOption> out;
    if (location)
        for (const LocationPaymentMethod& m : location->paymentMethods())
            out.push_back(MethodOption{m.name(), m.label(), m.accountId()});
    // An unavailable location and one without payment methods end the same way, with cash and card
    // on offer.
    return out.empty() ? FALLBACK_METHODS() : out;
}

std::vector<TerminalOption> terminalOptions(const std::optional<TerminalList>& answer) {
    std::vector<TerminalOption> out;
    // A service that is not enabled gives an empty list, whatever terminals its answer names.
    if (answer && answer->enabled())
        for (const Terminal& t : answer->terminals())
            out.push_back(TerminalOption{t.id(), t.name()});
    return out;
}

// The sale model becomes the QObject parent, so this object does not outlive it. Starting with the
// fallback methods lets a sale be charged before loadOptions has its answers.
Checkout::Checkout(PosSaleModel& sale, CheckoutPlace place, CheckoutServices services)
    : QObject(&sale), m_sale(sale), m_place(std::move(place)), m_services(std::move(services)),
      m_methods(FALLBACK_METHODS()) {
    // Nothing is dropped while submitting, because charge settles the approval itself. Code that
    // empties the ticket on purpose clears m_approved first; otherwise this handler would log the
    // charge as discarded.
    connect(&m_sale, &PosSaleModel::changed, this, [this] {
        // A kept card charge belongs to its ticket: once that ticket is gone, say so in the log.
        if (m_approved && !submitting() && (m_sale.ticket().empty() || m_sale.chargingId() != m_approvedFor))
            forgetCharge(
                QStringLiteral("Venta descartada con un cobro con tarjeta aprobado; no se revirtió."));
        // So does the doubt about an unanswered terminal request.
        if (m_terminalUnknown && !submitting() &&
            (m_sale.ticket().empty() || m_sale.chargingId() != m_unknownFor)) {
            m_terminalUnknown = false;
            Q_EMIT changed();
        }
    });
}

QCoro::Task<> Checkout::loadOptions() {
    // The object can be destroyed during an await, so self is tested before a member is touched
    // again.
    QPointer<Checkout> self(this);
    std::optional<LocationDetail> location;
    try {
        // The two requests run one after the other and fail separately: without a location the
        // fallback methods apply, and the terminals are still asked for.
        location = co_await m_services.location(m_place.locationId);
    } catch (const std::exception& e) {
        logger().warn(kCheckoutScope,
                      QStringLiteral("Métodos de pago no disponibles: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    setMethods(methodOptions(location));
    std::optional<TerminalList> terminals;
    try {
        terminals = co_await m_services.terminals();
    } catch (const std::exception& e) {
        logger().warn(kCheckoutScope,
                      QStringLiteral("Terminales no disponibles: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    setTerminals(terminalOptions(terminals));
}

void Checkout::setMethods(std::vector<MethodOption> methods) {
    // An empty list is replaced here as well, for callers that did not go through methodOptions.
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
    // Reached only past both checks, so a refused start and a return to a running charge leave the
    // messages on screen.
    m_sale.clearMessages();
    return true;
}

// charge works from this one picture across its awaits, so the key, the request and the receipt
// describe the same ticket.
ChargeSnapshot Checkout::snapshot() const {
    return ChargeSnapshot{m_sale.ticket().lines(), m_sale.total(), m_sale.customer(),
                          m_sale.priceGroup(),     m_sale.agent(), m_sale.chargingId()};
}

// One key per held sale taken over here, kept across retries and a cancel (the sale may have been
// finished by a write whose answer was lost); a new one only for another held sale.
std::string Checkout::heldKey(qint64 heldId) {
    if (!m_heldFinish || m_heldFinish->id != heldId)
        m_heldFinish = HeldFinish{heldId, m_services.newKey(), std::nullopt, std::nullopt};
    return m_heldFinish->key;
}

bool Checkout::finishedHere(const Sell& current) const {
    // The id alone is not enough: another register may have finished the same sale, but under a
    // different key.
    return m_heldFinish && current.id() == m_heldFinish->id &&
           current.idempotencyKey() == QString::fromStdString(m_heldFinish->key);
}

namespace {

json::value optionalId(std::optional<qint64> id) {
    return id ? json::value(*id) : json::value(nullptr);
}

// A missing, null or non-integer value reads as no id, so the null written by optionalId comes
// back as an empty optional.
std::optional<qint64> idOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_int64() ? std::optional<qint64>(v->get_int64()) : std::nullopt;
}

std::string textOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

} // namespace

// The ticket as it was charged, the approval and the sale's key: all a later attempt needs to
// record the same sale with the same charge.
void Checkout::keepApproval() {
    if (!m_approved || !m_services.keepCharge)
        return;
    const ChargeSnapshot s = snapshot();
    json::array lines;
    // Product and customer are stored as their raw JSON and prices as whole cents, so nothing is
    // rounded on the way back: 12.50 is kept as 1250.
    for (const CartLine& l : s.lines)
        lines.push_back(json::object{{"product", l.product.raw()},
                                     {"variationId", l.variationId},
                                     {"qty", l.qty},
                                     {"priceCents", l.price.cents()},
                                     {"placeholder", l.placeholder}});
    json::object doc{{"lines", std::move(lines)},
                     {"customer", s.customer ? json::value(s.customer->raw()) : json::value(nullptr)},
                     {"priceGroup", optionalId(s.priceGroup)},
                     {"agent", optionalId(s.agent)},
                     {"chargingId", optionalId(s.chargingId)},
                     {"terminalId", m_approved->terminal.id},
                     {"terminalName", m_approved->terminal.name.toStdString()},
                     {"amountCents", m_approved->amount.cents()},
                     {"chargeId", m_approved->chargeId.toStdString()}};
    // The key is chosen by the same rule as in assemble. The ticket does not change in between, so
    // the charge that follows sends this key, and a retry after a restart can use it again.
    doc["key"] = s.chargingId ? heldKey(*s.chargingId) : keyFor(s);
    m_services.keepCharge(std::move(doc));
}

void Checkout::dropKeptApproval() {
    // An empty optional tells the store that there is no charge left to keep.
    if (m_services.keepCharge)
        m_services.keepCharge(std::nullopt);
}

bool Checkout::restoreKept() {
    // Refused while an approval is held or a request is running, because restoring would replace
    // the ticket they belong to.
    if (!m_services.keptCharge || m_approved || submitting())
        return false;
    const std::optional<json::object> kept = m_services.keptCharge();
    if (!kept)
        return false;
    std::vector<CartLine> lines;
    if (const json::value* list = kept->if_contains("lines"); list && list->is_array())
        for (const json::value& v : list->get_array()) {
            if (!v.is_object())
                continue;
            const json::object& o = v.get_object();
            CartLine line;
            line.product = Product(o.contains("product") ? o.at("product") : json::value());
            line.variationId = idOf(o, "variationId").value_or(0);
            const json::value* qty = o.if_contains("qty");
            line.qty = qty && qty->is_number() ? qty->to_number<double>() : 0;
            line.price = Money::fromCents(idOf(o, "priceCents").value_or(0));
            const json::value* placeholder = o.if_contains("placeholder");
            line.placeholder = placeholder && placeholder->is_bool() && placeholder->get_bool();
            // Missing or unreadable numbers were read as 0 above, so such a line fails this test
            // and is left out.
            if (line.variationId > 0 && line.qty > 0)
                lines.push_back(std::move(line));
        }
    const std::optional<qint64> amount = idOf(*kept, "amountCents");
    // Without a line or a positive amount there is no sale to finish. The return comes before the
    // sale is touched, and the kept record stays where it is.
    if (lines.empty() || !amount || *amount <= 0)
        return false;
    std::optional<Contact> customer;
    if (const json::value* c = kept->if_contains("customer"); c && c->is_object())
        customer = Contact(*c);
    const std::optional<qint64> chargingId = idOf(*kept, "chargingId");
    // The ticket goes in before m_approved is set. With the approval already there, a change
    // signal during the restore could meet an empty ticket or another charging id, and the
    // constructor's handler would drop the charge.
    m_sale.restoreTicket(std::move(lines), std::move(customer), idOf(*kept, "priceGroup"),
                         idOf(*kept, "agent"), chargingId);
    const std::string key = textOf(*kept, "key");
    if (!key.empty()) {
        if (chargingId) {
            m_heldFinish = HeldFinish{*chargingId, key, std::nullopt, std::nullopt};
        } else {
            m_key = key;
            // Taken from the restored ticket, so keyFor sees no change and returns the kept key
            // instead of making a new one.
            m_keyTicket = ticketSignature(snapshot());
        }
    }
    m_approved = ApprovedCharge{TerminalOption{idOf(*kept, "terminalId").value_or(0),
                                               QString::fromStdString(textOf(*kept, "terminalName"))},
                                Money::fromCents(*amount), QString::fromStdString(textOf(*kept, "chargeId"))};
    m_approvedFor = chargingId;
    logger().info(kCheckoutScope, QStringLiteral("Ticket con cobro con tarjeta aprobado recuperado"),
                  chargeLog(*m_approved));
    Q_EMIT changed();
    return true;
}

// A method that is not in the list has no account; the payment is still sent, only without one.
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
    // An unknown method appears on the receipt under its raw name instead of a blank.
    return method;
}

// Location 3, no held sale, customer 12 and one line of 1.5 units of variation 45 at 20.00 give
// "3|0|12|45:1.5:2000". Payments, price group and agent are not part of it, so a retry with
// another split of payments keeps its key.
QString Checkout::ticketSignature(const ChargeSnapshot& s) const {
    QString ticket = QString::number(m_place.locationId) + QLatin1Char('|') +
                     QString::number(s.chargingId.value_or(0)) + QLatin1Char('|') +
                     QString::number(s.customer ? s.customer->id() : 0);
    // Seventeen significant digits are enough to tell any two different double quantities apart.
    for (const CartLine& l : s.lines)
        ticket += QStringLiteral("|%1:%2:%3").arg(l.variationId).arg(l.qty, 0, 'g', 17).arg(l.price.cents());
    return ticket;
}

std::string Checkout::keyFor(const ChargeSnapshot& s) {
    const QString ticket = ticketSignature(s);
    // An unchanged ticket keeps its key over retries, so a write whose answer was lost goes out
    // again under the same one. Raising a quantity from 1 to 2 changes the signature and brings a
    // new key.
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
    // 0 stands for no customer, but charge turns such a ticket away before it comes here.
    sale.contact_id = s.customer ? s.customer->id() : 0;
    sale.transaction_date = m_services.transactionDate();
    // Final and not suspended is also the state that finishes a held sale, so the same input
    // serves createSell and updateSell.
    sale.status = QStringLiteral("final");
    sale.is_suspend = 0;
    sale.change_return = change.toMajor();
    // in_place fills the outer field even when the id inside is empty, so the field counts as set,
    // with no value.
    sale.commission_agent = NullableField<qint64>(std::in_place, s.agent);
    sale.selling_price_group_id = NullableField<qint64>(std::in_place, s.priceGroup);
    for (const CartLine& l : s.lines)
        sale.products.push_back(SellProductLine{l.product.id(), l.variationId, l.qty, l.price.toMajor()});
    std::vector<SellPaymentLine> lines;
    for (const PaymentEntry& p : payments)
        lines.push_back(SellPaymentLine{p.amount.toMajor(), p.method.toStdString(),
                                        NullableField<qint64>(std::in_place, p.accountId)});
    sale.payments = std::move(lines);
    // For a held sale this also makes sure m_heldFinish exists, which charge relies on when it
    // stores the sent input there.
    sale.idempotency_key = s.chargingId ? heldKey(*s.chargingId) : keyFor(s);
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

// Rebuilds the payments around a card charge that can no longer change. With a total of 100.00,
// 60.00 on the card and rows of card 60.00 and cash 50.00, the card row is skipped and cash is cut
// to the 40.00 still owed.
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
    // What the rows do not cover is entered as cash, so the payments reach the total: 100.00 with
    // 60.00 on the card and a single other row of 25.00 adds 15.00.
    if (owed > Money())
        out.push_back(PaymentEntry{kCash, owed, accountOf(kCash)});
    return out;
}

QCoro::Task<ChargeOutcome> Checkout::confirm(std::vector<PaymentEntry> payments, Money change) {
    // With an approval the rows are cut to what the card leaves owed, so there is no change to
    // give and the caller's figure is not used.
    if (m_approved)
        co_return co_await charge(withCard(*m_approved, payments, m_sale.total()), Money());
    co_return co_await charge(std::move(payments), change);
}

QCoro::Task<ChargeOutcome> Checkout::leavePending() {
    // A card already charged is recorded as paid; only the rest stays owed.
    std::vector<PaymentEntry> payments;
    // With 60.00 approved on a ticket of 100.00, one payment of 60.00 is sent; without an approval
    // the list stays empty and the whole sale is owed.
    if (m_approved)
        payments.push_back(PaymentEntry{kCard, m_approved->amount, accountOf(kCard)});
    co_return co_await charge(std::move(payments), Money());
}

QCoro::Task<ChargeOutcome> Checkout::chargeWithTerminal(TerminalRequest request,
                                                        std::vector<PaymentEntry> rows, bool confirmedAgain) {
    // charge makes the same checks later; making them here first avoids charging a card for a
    // ticket it would then refuse.
    if (submitting() || m_sale.ticket().empty() || !m_sale.customer())
        co_return ChargeOutcome::Busy;
    // An approval left from an earlier attempt means the card has paid, so only the write is
    // repeated and the terminal is not asked again.
    if (m_approved)
        co_return co_await charge(withCard(*m_approved, rows, m_sale.total()), Money());
    // After an unanswered request the caller has to come back with confirmedAgain set, which
    // leaves the risk of a second charge to a person's decision.
    if (m_terminalUnknown && !confirmedAgain)
        co_return ChargeOutcome::NeedsConfirmation;
    QPointer<Checkout> self(this);
    m_sale.setError(QString());
    if (m_terminalUnknown) {
        logger().warn(
            kCheckoutScope, QStringLiteral("Nuevo cobro con tarjeta tras uno sin respuesta, confirmado"),
            json::object{{"terminal_db_id", request.terminal.id}, {"amount", request.amount.toWire()}});
        m_terminalUnknown = false;
    }
    setTerminalBusy(true);
    // A held sale may have been finished at another register since it was taken over: the card is
    // charged only while it is still held.
    if (const std::optional<qint64> held = m_sale.chargingId()) {
        std::optional<Sell> current;
        QString failure;
        try {
            current = co_await m_services.getSell(*held);
        } catch (...) {
            failure = actionErrorText(std::current_exception(), checkout_text::failed());
        }
        if (!self)
            co_return ChargeOutcome::Failed;
        // charge answers Busy while m_terminalBusy is set, so the flag must come down before the
        // call below. It goes up again if the terminal is needed after all.
        setTerminalBusy(false);
        // current is empty after an exception. An answer with another id is no better, and in both
        // cases the terminal is not contacted.
        if (!current || current->id() != held) {
            fail(failure.isEmpty() ? checkout_text::failed() : failure);
            co_return ChargeOutcome::Failed;
        }
        // Finished already: the charge tells whose it was, and nothing goes to the terminal.
        if (!stillHeld(*current))
            co_return co_await charge(std::move(rows), Money());
        setTerminalBusy(true);
    }
    ChargeRequest req;
    req.terminal_db_id = request.terminal.id;
    req.amount = request.amount.toMajor();
    req.currency = QStringLiteral("GTQ"); // the provider's currency, whatever the shop's symbol
    std::optional<ChargeResult> answer;
    QString failure;
    bool unanswered = false;
    try {
        answer = co_await m_services.chargeTerminal(req);
    } catch (const ApiError&) {
        // An ApiError is treated as an answer: the attempt failed, and no doubt about the card is
        // recorded.
        failure = actionErrorText(std::current_exception(), checkout_text::terminalError());
    } catch (...) {
        // No answer (time-out, connection lost after sending): the card may have been charged.
        unanswered = true;
    }
    if (!self)
        co_return ChargeOutcome::Failed;
    setTerminalBusy(false);
    if (unanswered) {
        m_terminalUnknown = true;
        // Ties the doubt to its sale: it ends when another held sale is taken up or the ticket is
        // emptied, but stays for a retry. For a sale that is not held the id is empty.
        m_unknownFor = m_sale.chargingId();
        logger().warn(
            kCheckoutScope, QStringLiteral("La terminal no respondió al cobro; resultado desconocido"),
            json::object{{"terminal_db_id", request.terminal.id}, {"amount", request.amount.toWire()}});
        fail(checkout_text::terminalUnknown());
        co_return ChargeOutcome::Failed;
    }
    if (!answer) {
        fail(failure.isEmpty() ? checkout_text::terminalError() : failure);
        co_return ChargeOutcome::Failed;
    }
    if (!answer->success()) {
        // A refusal may come without a text, and the general wording then stands in.
        const QString message = answer->message().value_or(QString());
        fail(message.isEmpty() ? checkout_text::declined() : message);
        co_return ChargeOutcome::Failed;
    }
    // From here on the card has paid. If the write below fails, confirm, leavePending and another
    // chargeWithTerminal all build their payments around this charge.
    m_approved = ApprovedCharge{request.terminal, request.amount, answer->chargeId().value_or(QString())};
    m_approvedFor = m_sale.chargingId();
    logger().info(kCheckoutScope, QStringLiteral("Cobro con tarjeta aprobado"), chargeLog(*m_approved));
    keepApproval(); // before the sale is sent: a crash in between must not forget the charge
    Q_EMIT changed();
    co_return co_await charge(withCard(*m_approved, rows, m_sale.total()), Money());
}

// An empty result means that the caller can leave without asking.
std::optional<QString> Checkout::leaveQuestion() const {
    if (m_terminalBusy)
        return QStringLiteral("Hay un cobro con tarjeta en curso en la terminal: si sales ahora, no se sabrá "
                              "si se aprobó.");
    if (m_approved)
        return QStringLiteral("Hay un cobro con tarjeta aprobado de %1 cuya venta aún no se registró. El "
                              "ticket y el cobro se guardan en este equipo para terminar la venta al volver.")
            .arg(fmtMoney(m_approved->amount, m_services.currency()));
    return std::nullopt;
}

std::optional<QString> Checkout::cancelQuestion() const {
    // A running request needs no question here, because cancelSale does nothing while submitting.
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
    // Otherwise an identical next ticket would match m_keyTicket and go out under the cancelled
    // sale's key. m_heldFinish is left alone, so the same held sale taken up again keeps its key.
    m_key.reset();
    m_sale.reset();
}

void Checkout::forgetCharge(const QString& why) {
    // Reads m_approved, so callers must have checked that it is set. The entry is written before
    // the reset, after which this object knows nothing of the charge.
    logger().warn(kCheckoutScope, why, chargeLog(*m_approved));
    m_approved.reset();
    dropKeptApproval();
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
    // An empty ticket or a missing customer also answers Busy, without an error text.
    if (m_charging || m_terminalBusy || m_sale.ticket().empty() || !m_sale.customer())
        co_return ChargeOutcome::Busy;
    QPointer<Checkout> self(this);
    const ChargeSnapshot s = snapshot();
    m_charging = true;
    syncBusy();
    // Request and receipt are built before the first await, so both match what was confirmed,
    // however late the answer comes.
    SellInput input = assemble(s, payments, change);
    ReceiptData receipt = receiptFor(s, payments, change);
    std::optional<Sell> result;
    bool alreadyCharged = false;
    QString failure;
    try {
        if (s.chargingId) {
            // Reading the held sale first separates three cases: still held, so it is finished
            // now; finished under our key, so the earlier write counts; finished under another
            // key, so nothing is sent.
            const Sell current = co_await m_services.getSell(*s.chargingId);
            if (!self)
                co_return ChargeOutcome::Failed;
            // An answer that is not this sale tells nothing: the ticket stays for a retry.
            if (current.id() != s.chargingId)
                throw std::runtime_error("held sale unreadable");
            if (stillHeld(current)) {
                // Stored before the request goes out, because a later attempt may come with other
                // payments than the ones sent here.
                m_heldFinish->sent = input;
                m_heldFinish->receipt = receipt;
                bool unanswered = false;
                try {
                    result = co_await m_services.updateSell(*s.chargingId, input);
                } catch (const OfflineError&) {
                    // Only a flag is set, since C++ does not allow co_await inside a catch block;
                    // the check of the sale follows outside it.
                    unanswered = true;
                }
                if (!self)
                    co_return ChargeOutcome::Failed;
                if (unanswered) {
                    // The write may have committed with its answer lost: the sale itself tells.
                    const Sell after = co_await m_services.getSell(*s.chargingId);
                    if (!self)
                        co_return ChargeOutcome::Failed;
                    // Still held shows no sign of our write, and another key means that someone
                    // else finished the sale. Both end as an offline failure, and the next attempt
                    // reads the sale afresh and takes the right branch.
                    if (stillHeld(after) || !finishedHere(after))
                        throw OfflineError();
                    result = after;
                }
            } else if (finishedHere(current)) {
                // Our own earlier write, whose answer was lost: recorded as it was sent.
                result = current;
                input = *m_heldFinish->sent;
                receipt = *m_heldFinish->receipt;
            } else {
                alreadyCharged = true;
            }
        } else {
            // A new sale has no earlier state to read, so a repeat can only be told by the key in
            // input.
            result = co_await m_services.createSell(input);
        }
    } catch (...) {
        // The exception ends here as a text. Ticket, approval and key are kept, so the cashier can
        // try again.
        failure = actionErrorText(std::current_exception(), checkout_text::failed());
    }
    if (!self)
        co_return ChargeOutcome::Failed;
    // A queued sale has not reached the server yet, so there is nothing to attach to the register.
    if (result && !result->isOffline() && result->id()) {
        try {
            co_await m_services.attachSaleToRegister(*result->id());
        } catch (...) {
            // The sale stands; only the register's summary misses it.
        }
        if (!self)
            co_return ChargeOutcome::Failed;
    }
    // Lowered while the ticket is still in place, so the constructor's handler finds the approval
    // matching its sale and leaves it alone.
    m_charging = false;
    syncBusy();
    if (alreadyCharged) {
        // Nothing is sent: charging it again would finish it twice. A card approved for it must be
        // reversed on the terminal, so the line says so with the amount.
        QString error = checkout_text::alreadyCharged();
        if (m_approved) {
            error = checkout_text::approvedButChargedElsewhere(
                fmtMoney(m_approved->amount, m_services.currency()));
            forgetCharge(QStringLiteral("Cobro con tarjeta aprobado para una venta ya cobrada en otra caja; "
                                        "hay que anularlo en la terminal."));
        }
        m_key.reset();
        m_heldFinish.reset();
        m_sale.reset();
        // Set after reset(), so emptying the sale cannot take the message with it.
        m_sale.setError(error);
        Q_EMIT finished(ChargeOutcome::AlreadyCharged);
        co_return ChargeOutcome::AlreadyCharged;
    }
    if (!result) {
        fail(failure.isEmpty() ? checkout_text::failed() : failure);
        co_return ChargeOutcome::Failed;
    }
    // Only a recorded sale ends the life of its key; after a failure the record stays for the
    // retry.
    if (s.chargingId)
        m_heldFinish.reset();
    co_return succeed(*result, input, std::move(receipt));
}

ChargeOutcome Checkout::succeed(const Sell& result, const SellInput& input, ReceiptData receipt) {
    const bool offline = result.isOffline();
    const ChargeOutcome outcome = offline ? ChargeOutcome::Queued : ChargeOutcome::Recorded;
    // Sent while the ticket is still filled. The already-charged path in charge does it the other
    // way round and resets first, so listeners cannot count on either state.
    Q_EMIT finished(outcome);
    // The next customer may buy exactly the same things; with the old key that sale would look
    // like a repeat of this one.
    m_key.reset();
    if (m_approved) {
        // Cleared before m_sale.reset(), or an emptied ticket with an approval still set would be
        // logged as a discarded card charge.
        m_approved.reset();
        dropKeptApproval();
    }
    m_sale.reset();
    m_lastReceipt = receipt;
    // The serial identifies the kept receipt. A print that ends after a later sale compares it and
    // leaves the newer receipt's flags alone.
    ++m_receiptSerial;
    // m_lastPrinted means that a print was requested, m_lastOnPaper that one succeeded. The
    // difference lets a failed original be printed as an original again.
    m_lastPrinted = m_lastOnPaper = false;
    m_sale.setFlash(offline ? checkout_text::queued() : checkout_text::charged());
    if (offline)
        m_sale.recordQueuedSale(input.products);
    else
        m_sale.recordOnlineSale(input.products);
    m_services.refreshCount();
    Q_EMIT recorded(input, offline);
    Q_EMIT changed();
    // Not awaited, so a slow printer does not hold back the outcome. A QCoro task starts at once
    // and runs on after its Task object is gone.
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
        // self needs no test yet, because this part still runs inside the call from succeed,
        // before the first suspension.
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
    // A copy is printed, so the mark set below does not end up in the kept receipt.
    ReceiptData receipt = *m_lastReceipt;
    receipt.copy = m_lastPrinted;
    // Set before the print has finished, so a second press during a slow first print gives a copy
    // and not another original.
    m_lastPrinted = true;
    doPrint(QPointer<Checkout>(this), std::move(receipt), m_receiptSerial);
}

QCoro::Task<> Checkout::doPrint(QPointer<Checkout> self, ReceiptData receipt, quint64 serial) {
    const bool original = !receipt.copy;
    QString detail;
    try {
        co_await self->m_services.print(std::move(receipt));
        // Serial 0 comes from autoPrint for a receipt that is no longer the kept one; its result
        // must not change the flags of the current receipt.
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
