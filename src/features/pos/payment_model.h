#pragma once

// The payment dialog's arithmetic, apart from its widgets: the rows, the quick cash amounts, what
// is paid, still owed and handed back, and what confirming, leaving pending or a terminal button
// hands to the checkout. Everything is whole cents; a typed amount is read only by parseAmount.

#include "lib/money.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

// A payment method offered in the dialog.
struct MethodOption {
    QString value; // the ERP method name sent with a payment: cash, card, custom_pay_1…
    QString label; // what the dialog shows and the receipt prints
    std::optional<qint64> accountId;
    bool operator==(const MethodOption&) const = default;
};

// A card terminal the dialog offers.
struct TerminalOption {
    qint64 id = 0; // the server's record id, the one a charge names
    QString name;
    bool operator==(const TerminalOption&) const = default;
};

// One payment as the checkout records it.
struct PaymentEntry {
    QString method;
    Money amount;
    std::optional<qint64> accountId;
    bool operator==(const PaymentEntry&) const = default;
};

// One row of the dialog: the method and the amount field's text as typed.
struct PaymentRow {
    QString method;
    QString amountText;
};

// What "Confirmar pago" or "Dejar pendiente" hands back.
struct PaymentConfirmation {
    std::vector<PaymentEntry> payments;
    Money change;
};

// What a terminal button hands back.
struct TerminalRequest {
    TerminalOption terminal;
    Money amount;
};

inline const QString kCash = QStringLiteral("cash");
inline const QString kCard = QStringLiteral("card");

// The quick cash amounts for a total: the total itself, then the total rounded up to the next
// multiple of 5, 10, 50, 100, 500 and 1000, ascending, at most six. None for a total of 0 or less.
std::vector<Money> cashSuggestions(Money total);

// An amount as the dialog writes it into a field: two decimals, no grouping ("47.99").
QString amountFieldText(Money amount);

class PaymentModel : public QObject {
    Q_OBJECT
public:
    explicit PaymentModel(QObject* parent = nullptr);

    // Each opening starts afresh with one row: the first method (cash without methods) for the
    // whole total.
    void open(Money total, std::vector<MethodOption> methods, std::vector<TerminalOption> terminals);

    Money total() const { return m_total; }
    const std::vector<MethodOption>& methods() const { return m_methods; }
    const std::vector<TerminalOption>& terminals() const { return m_terminals; }
    const std::vector<PaymentRow>& rows() const { return m_rows; }

    // --- rows --------------------------------------------------------------------------------
    // A non-cash row takes what the other rows leave owed; a row switched to cash keeps its amount.
    void setMethod(int row, const QString& method);
    // Only a cash row's amount is typed; other rows ignore it.
    void setAmountText(int row, const QString& text);
    bool amountEditable(int row) const;
    // "Dividir pago / otro método": a new row of the first method for what is still owed.
    void addRow();
    // Only while there is more than one row.
    void removeRow(int row);
    bool canRemoveRows() const { return m_rows.size() > 1; }
    // The row's amount: blank is 0; a text the parser refuses is none (it never counts as some
    // other number).
    std::optional<Money> amountOf(int row) const;
    // The hint beside a refused amount, else empty.
    QString hintOf(int row) const;
    bool anyRefused() const;

    // --- quick cash amounts (first row, cash, total above 0) ---------------------------------
    std::vector<Money> suggestions() const;
    bool isSuggestionChosen(Money amount) const;
    void chooseSuggestion(Money amount);

    // --- summary -------------------------------------------------------------------------------
    Money paid() const;
    Money pending() const; // the total minus paid, 0 when covered
    Money change() const;  // paid minus the total, 0 when not over
    bool showsPending() const { return pending() > Money(); }

    // --- the charge ------------------------------------------------------------------------------
    // A charge or a terminal request is under way: confirming, leaving pending and the terminals
    // do nothing.
    void setSubmitting(bool submitting);
    bool submitting() const { return m_submitting; }
    // A card charge the terminal approved for this ticket whose sale is not recorded yet: the
    // first row becomes that card payment, fixed, and only the rest (if any) is asked, in a row
    // of the first other method. The retry records it without charging the card again.
    void setApprovedCharge(std::optional<Money> amount);
    // The approved card row: its method and amount stay, and it cannot be removed.
    bool rowLocked(int row) const { return m_approved && row == 0; }
    const std::optional<Money>& approvedCharge() const { return m_approved; }
    // "Cobro con tarjeta aprobado: {monto}" while a charge is kept, else empty.
    QString approvedChargeText(const QString& currency = QStringLiteral("Q")) const;

    bool confirmable() const;
    // The payments (rows above 0 cents, in order) and the change; none unless confirmable.
    std::optional<PaymentConfirmation> confirm() const;
    // Nothing paid, no change; none while submitting.
    std::optional<PaymentConfirmation> leavePending() const;
    // Every row's payment above 0 cents, in order, whatever the total (for the terminal flow).
    std::vector<PaymentEntry> payments() const;

    // --- terminals ---------------------------------------------------------------------------
    bool showsTerminals() const { return !m_terminals.empty(); }
    // The card rows' sum, or the total when that is 0.
    Money terminalAmount() const;
    // "{name} · {amount}"
    QString terminalButtonText(int terminal, const QString& currency = QStringLiteral("Q")) const;
    // None while submitting or for a terminal that is not listed.
    std::optional<TerminalRequest> terminal(int terminal) const;

Q_SIGNALS:
    void changed();

private:
    QString firstMethod() const;
    QString firstOtherThanCard() const;
    Money amountOrZero(int row) const;
    Money othersSum(int row) const;
    std::optional<qint64> accountOf(const QString& method) const;
    bool validRow(int row) const { return row >= 0 && row < int(m_rows.size()); }

    Money m_total;
    std::vector<MethodOption> m_methods;
    std::vector<TerminalOption> m_terminals;
    std::vector<PaymentRow> m_rows;
    bool m_submitting = false;
    std::optional<Money> m_approved;
};

} // namespace vdr
