/*
 * Keeps the figures behind counting a cash drawer. open() loads the float and totals and pre-fills
 * the counted text. The setters then change one piece of state and emit changed(), and the amounts
 * and permissions are worked out from that state when asked for, so a listener rereads them after
 * the signal.
 */
#include "features/pos/register_close_model.h"

#include <algorithm>

namespace vdr {

void RegisterCloseModel::open(Money openingFloat, RegisterTotals totals) {
    m_float = openingFloat;
    m_totals = std::move(totals);
    m_stillQueued.reset();
    m_closing = false;
    m_printing = false;
    m_error.clear();
    // A drawer cannot hold less than nothing (a card overpayment returned in cash can make the
    // expectation negative); the field only takes amounts from zero up.
    m_countedText = QString::fromStdString(fixed2(std::max(expected(), Money())));
    Q_EMIT changed();
}

void RegisterCloseModel::setStillQueued(std::optional<int> count) {
    m_stillQueued = count;
    Q_EMIT changed();
}

void RegisterCloseModel::setCountedText(const QString& text) {
    if (text == m_countedText)
        return;
    m_countedText = text;
    m_error.clear();
    Q_EMIT changed();
}

std::optional<Money> RegisterCloseModel::counted() const {
    return parseAmount(m_countedText);
}

QString RegisterCloseModel::hint() const {
    return counted() ? QString() : amountFieldHint();
}

std::optional<Money> RegisterCloseModel::difference() const {
    const std::optional<Money> c = counted();
    if (!c)
        return std::nullopt;
    // Negative means cash is missing: a float of 100 with 250 taken expects 350, so a count of 340
    // gives -10 and differenceIsShort() answers true.
    return *c - expected();
}

bool RegisterCloseModel::differenceIsShort() const {
    const std::optional<Money> d = difference();
    return d && d->isNegative();
}

void RegisterCloseModel::setClosing(bool closing) {
    m_closing = closing;
    if (closing)
        m_error.clear();
    Q_EMIT changed();
}

void RegisterCloseModel::setPrinting(bool printing) {
    m_printing = printing;
    if (printing)
        m_error.clear();
    Q_EMIT changed();
}

void RegisterCloseModel::setError(QString text) {
    m_error = std::move(text);
    Q_EMIT changed();
}

} // namespace vdr
