/*
 * Turns the rows of a payment into amounts, remainders and the values handed over for the charge.
 * Rows hold text, and every figure is worked out from that text on demand through amountOf, so no
 * stored sum can drift from what the fields show. open comes first for a ticket and
 * setApprovedCharge after it, since open drops the approved amount and replaces the rows. Setters
 * that change something emit changed, while confirm, leavePending and terminal only read and leave
 * setSubmitting to the caller.
 */
#include "features/pos/payment_model.h"

#include <algorithm>

namespace vdr {

// For 47.99 the steps 5, 10 and 50 all give 50.00, which is kept once, and the larger steps add
// 100.00, 500.00 and 1000.00, so five amounts come out.
std::vector<Money> cashSuggestions(Money total) {
    if (total <= Money())
        return {};
    const std::int64_t t = total.cents();
    std::vector<std::int64_t> set{t};
    // There are no 20 or 200 steps: notes and coins round to these.
    for (const std::int64_t step : {5, 10, 50, 100, 500, 1000}) {
        const std::int64_t unit = step * 100;
        // Integer round-up: 4799 cents with a unit of 500 is 5298 / 500 = 10, times 500 = 5000. A
        // total already on the multiple gives itself, which the test below leaves out.
        const std::int64_t up = (t + unit - 1) / unit * unit;
        if (up > t && std::find(set.begin(), set.end(), up) == set.end())
            set.push_back(up);
    }
    std::sort(set.begin(), set.end());
    // A total of 1.01 yields seven values; as they are sorted, the cut drops the largest, 1000.00,
    // and never the total.
    if (set.size() > 6)
        set.resize(6);
    std::vector<Money> out;
    for (const std::int64_t c : set)
        out.push_back(Money::fromCents(c));
    return out;
}

QString amountFieldText(Money amount) {
    return QString::fromStdString(fixed2(amount));
}

PaymentModel::PaymentModel(QObject* parent) : QObject(parent) {
}

void PaymentModel::open(Money total, std::vector<MethodOption> methods,
                        std::vector<TerminalOption> terminals) {
    m_total = total;
    m_methods = std::move(methods);
    m_terminals = std::move(terminals);
    m_rows = {PaymentRow{firstMethod(), amountFieldText(total)}};
    // Left in place, an old amount would lock the fresh first row, and the same amount told again
    // would return early from setApprovedCharge without rebuilding the rows.
    m_approved.reset(); // the owner tells again what is kept for this ticket
    Q_EMIT changed();
}

QString PaymentModel::firstMethod() const {
    return m_methods.empty() ? kCash : m_methods.front().value;
}

// Falls back to cash even when card is the only method listed, so the rest of an approved charge
// never starts as a second card row.
QString PaymentModel::firstOtherThanCard() const {
    for (const MethodOption& m : m_methods)
        if (m.value != kCard)
            return m.value;
    return kCash;
}

void PaymentModel::setMethod(int row, const QString& method) {
    if (!validRow(row) || rowLocked(row) || m_rows[row].method == method)
        return;
    m_rows[row].method = method;
    if (method != kCash) {
        // With a total of 100.00 and 30.00 in the other rows this one gets 70.00; if they already
        // cover the total it gets 0.00 rather than a negative. A refused amount elsewhere counts
        // as 0 here.
        const Money left = m_total - othersSum(row);
        m_rows[row].amountText = amountFieldText(left > Money() ? left : Money());
    }
    Q_EMIT changed();
}

void PaymentModel::setAmountText(int row, const QString& text) {
    if (!amountEditable(row) || m_rows[row].amountText == text)
        return;
    m_rows[row].amountText = text;
    Q_EMIT changed();
}

// An approved row needs no lock check: setApprovedCharge makes it a card row, and setMethod
// refuses to change it.
bool PaymentModel::amountEditable(int row) const {
    return validRow(row) && m_rows[row].method == kCash;
}

void PaymentModel::addRow() {
    // The amount is taken before the row exists, so when the rows already cover the total the new
    // one starts at 0.00.
    m_rows.push_back(PaymentRow{firstMethod(), amountFieldText(pending())});
    Q_EMIT changed();
}

void PaymentModel::removeRow(int row) {
    if (!validRow(row) || rowLocked(row) || !canRemoveRows())
        return;
    m_rows.erase(m_rows.begin() + row);
    Q_EMIT changed();
}

// None stands for a missing row as well as for refused text, which is why hintOf checks the row
// first.
std::optional<Money> PaymentModel::amountOf(int row) const {
    if (!validRow(row))
        return std::nullopt;
    const QString& text = m_rows[row].amountText;
    if (text.trimmed().isEmpty())
        return Money();
    return parseAmount(text);
}

QString PaymentModel::hintOf(int row) const {
    return validRow(row) && !amountOf(row) ? amountFieldHint() : QString();
}

bool PaymentModel::anyRefused() const {
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!amountOf(i))
            return true;
    return false;
}

Money PaymentModel::amountOrZero(int row) const {
    return amountOf(row).value_or(Money());
}

Money PaymentModel::othersSum(int row) const {
    Money sum;
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (i != row)
            sum += amountOrZero(i);
    return sum;
}

std::vector<Money> PaymentModel::suggestions() const {
    if (m_rows.empty() || m_rows.front().method != kCash)
        return {};
    return cashSuggestions(m_total);
}

bool PaymentModel::isSuggestionChosen(Money amount) const {
    // Compares the parsed value, not the text; a refused amount is none and matches no suggestion.
    return !m_rows.empty() && amountOf(0) == amount;
}

void PaymentModel::chooseSuggestion(Money amount) {
    if (!amountEditable(0))
        return;
    m_rows.front().amountText = amountFieldText(amount);
    Q_EMIT changed();
}

Money PaymentModel::paid() const {
    // No row has index -1, so nothing is left out of the sum.
    return othersSum(-1);
}

Money PaymentModel::pending() const {
    const Money owed = m_total - paid();
    return owed > Money() ? owed : Money();
}

Money PaymentModel::change() const {
    const Money over = paid() - m_total;
    return over > Money() ? over : Money();
}

void PaymentModel::setSubmitting(bool submitting) {
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    Q_EMIT changed();
}

void PaymentModel::setApprovedCharge(std::optional<Money> amount) {
    if (m_approved == amount)
        return;
    // Passing none only unlocks the first row; the rows stay as they are.
    m_approved = amount;
    if (m_approved) {
        // The card was charged once: it is not offered again as a cash row for the whole total.
        m_rows = {PaymentRow{kCard, amountFieldText(*m_approved)}};
        // With a total of 100.00 and 60.00 approved, the rows become card 60.00 and 40.00 in the
        // other method. A charge that covers the total leaves the card row alone.
        if (const Money rest = m_total - *m_approved; rest > Money())
            m_rows.push_back(PaymentRow{firstOtherThanCard(), amountFieldText(rest)});
    }
    Q_EMIT changed();
}

QString PaymentModel::approvedChargeText(const QString& currency) const {
    return m_approved ? QStringLiteral("Cobro con tarjeta aprobado: ") + fmtMoney(*m_approved, currency)
                      : QString();
}

// A total of 0 can be confirmed with every row at 0, and payments then comes out empty.
bool PaymentModel::confirmable() const {
    if (m_submitting)
        return false;
    // A refused amount is never read as another number, so nothing is confirmed until it is fixed.
    return !anyRefused() && paid() >= m_total;
}

std::vector<PaymentEntry> PaymentModel::payments() const {
    std::vector<PaymentEntry> out;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Money amount = amountOrZero(i);
        if (amount > Money())
            out.push_back(PaymentEntry{m_rows[i].method, amount, accountOf(m_rows[i].method)});
    }
    return out;
}

std::optional<PaymentConfirmation> PaymentModel::confirm() const {
    if (!confirmable())
        return std::nullopt;
    return PaymentConfirmation{payments(), change()};
}

std::optional<PaymentConfirmation> PaymentModel::leavePending() const {
    if (m_submitting)
        return std::nullopt;
    return PaymentConfirmation{};
}

std::optional<qint64> PaymentModel::accountOf(const QString& method) const {
    for (const MethodOption& m : m_methods)
        if (m.value == method)
            return m.accountId;
    return std::nullopt;
}

Money PaymentModel::terminalAmount() const {
    Money card;
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[i].method == kCard)
            card += amountOrZero(i);
    // With cash 60.00 and card 40.00 the terminal is asked for 40.00; without a card amount it is
    // asked for the whole total, whatever the cash rows hold.
    return card.isZero() ? m_total : card;
}

QString PaymentModel::terminalButtonText(int terminal, const QString& currency) const {
    if (terminal < 0 || terminal >= int(m_terminals.size()))
        return {};
    return m_terminals[terminal].name + QStringLiteral(" · ") + fmtMoney(terminalAmount(), currency);
}

std::optional<TerminalRequest> PaymentModel::terminal(int terminal) const {
    if (m_submitting || terminal < 0 || terminal >= int(m_terminals.size()))
        return std::nullopt;
    return TerminalRequest{m_terminals[terminal], terminalAmount()};
}

} // namespace vdr
