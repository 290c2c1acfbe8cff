#pragma once

// "Cierre de caja" apart from any widget: the opening float, the cash this device took since
// opening, the cash expected in the drawer, the amount the cashier counted and the difference,
// and whether the register can be closed now.

#include "features/pos/register_tally.h"
#include "lib/money.h"

#include <QObject>
#include <QString>
#include <optional>

namespace vdr {

class RegisterCloseModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A fresh count: the counted field starts at the expected cash, so a drawer that adds up
    // closes with one press.
    void open(Money openingFloat, RegisterTotals totals);
    // How many of the register's offline sales the outbox still holds; none: unknown.
    void setStillQueued(std::optional<int> count);

    Money openingFloat() const { return m_float; }
    const RegisterTotals& totals() const { return m_totals; }
    Money cashTaken() const { return m_totals.cashTaken; }
    Money expected() const { return m_float + m_totals.cashTaken; }
    std::optional<int> stillQueued() const { return m_stillQueued; }

    void setCountedText(const QString& text);
    const QString& countedText() const { return m_countedText; }
    // None while the text is not an amount.
    std::optional<Money> counted() const;
    // The hint under the field when its text is refused, else empty.
    QString hint() const;
    std::optional<Money> difference() const;
    // A short or exact drawer is told apart at a glance (green at or above zero, red below).
    bool differenceIsShort() const;

    bool closing() const { return m_closing; }
    void setClosing(bool closing);
    bool printing() const { return m_printing; }
    void setPrinting(bool printing);
    const QString& error() const { return m_error; }
    void setError(QString text);

    bool canConfirm() const { return counted().has_value() && !m_closing; }
    bool canPrint() const { return counted().has_value() && !m_closing && !m_printing; }
    // While the close runs the dialog stays: it cannot be dismissed half-way.
    bool canDismiss() const { return !m_closing; }

Q_SIGNALS:
    void changed();

private:
    Money m_float;
    RegisterTotals m_totals;
    std::optional<int> m_stillQueued;
    QString m_countedText;
    bool m_closing = false;
    bool m_printing = false;
    QString m_error;
};

} // namespace vdr
