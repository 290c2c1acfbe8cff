#pragma once

// Charging a ticket, apart from any widget: the methods and terminals offered, the sale sent
// (created, or a held sale finished), the register link, the outcome lines on the sale model, the
// card terminal, and the receipt with its printing. It lives beside the sale model, so closing the
// dialog (or the window) in the middle of a charge never loses its outcome.

#include "features/pos/payment_model.h"
#include "features/pos/ticket.h"
#include "lib/erp/business.h"
#include "lib/erp/contacts.h"
#include "lib/erp/sales.h"
#include "lib/print.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

class PosSaleModel;

// The checkout's reach into the rest of the client; tests put fakes in.
struct CheckoutServices {
    std::function<QCoro::Task<Sell>(SellInput)> createSell;
    std::function<QCoro::Task<Sell>(qint64, SellInput)> updateSell;
    std::function<QCoro::Task<Sell>(qint64)> getSell;
    std::function<QCoro::Task<>(qint64)> attachSaleToRegister;
    std::function<QCoro::Task<ChargeResult>(ChargeRequest)> chargeTerminal;
    std::function<QCoro::Task<std::optional<LocationDetail>>(qint64)> location;
    std::function<QCoro::Task<TerminalList>()> terminals;
    std::function<void()> refreshCount; // the sync badge's outbox count
    std::function<QCoro::Task<bool>()> autoPrint;
    std::function<QCoro::Task<>(ReceiptData)> print;
    std::function<QString()> transactionDate; // YYYY-MM-DD HH:MM:SS, local
    std::function<QString()> receiptDate;     // as the receipt prints it
    std::function<QString()> businessName;
    std::function<QString()> currency;
    std::function<std::string()> newKey; // a fresh idempotency key
    // The approved card charge kept on the device with its ticket (none removes it), and what is
    // kept. Unset: nothing is kept.
    std::function<void(std::optional<json::object>)> keepCharge;
    std::function<std::optional<json::object>()> keptCharge;

    static CheckoutServices live();
};

// Where the register is.
struct CheckoutPlace {
    qint64 locationId = 0;
    QString locationName;
};

// `cash` "Efectivo" and `card` "Tarjeta", without accounts: offered while the location lists none.
const std::vector<MethodOption>& FALLBACK_METHODS();
// The location's enabled methods in the server's order, or the fallback.
std::vector<MethodOption> methodOptions(const std::optional<LocationDetail>& location);
// The terminals when the service is switched on, else none.
std::vector<TerminalOption> terminalOptions(const std::optional<TerminalList>& answer);

// A card charge the terminal approved whose sale is not recorded yet. It stays with the ticket so
// that a retry records the sale with it instead of charging the card again.
struct ApprovedCharge {
    TerminalOption terminal;
    Money amount;
    QString chargeId; // the terminal's answer id
};

// How a charge ended.
enum class ChargeOutcome {
    Recorded,       // online: the flash says so
    Queued,         // kept in the outbox
    Failed,         // the error line says why; ticket and dialog stay
    AlreadyCharged, // a held sale someone else finished: the ticket was cleared
    Busy,           // a charge was already running, or nothing to charge
    // The terminal never answered an earlier charge of this ticket: a new one waits for the
    // cashier's explicit confirmation.
    NeedsConfirmation,
};

// The texts of the outcomes.
namespace checkout_text {
QString charged();                          // "Venta cobrada con éxito."
QString queued();                           // "Venta guardada · se enviará al reconectar."
QString failed();                           // "No se pudo cobrar."
QString alreadyCharged();                   // "Esta venta ya fue cobrada en otra caja."
QString declined();                         // "La terminal rechazó el cobro."
QString terminalError();                    // "Error con la terminal."
QString printFailed(const QString& detail); // "No se pudo imprimir: {detail}"
// "No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar."
QString terminalUnknown();
// "Cobro con tarjeta aprobado: {monto} — la venta ya estaba cobrada; anula el cobro en la terminal."
QString approvedButChargedElsewhere(const QString& amount);
} // namespace checkout_text

// What one charge is about, taken when it starts: the sale, its receipt and the reset afterwards
// all use this, never the live ticket.
struct ChargeSnapshot {
    std::vector<CartLine> lines;
    Money total;
    std::optional<Contact> customer;
    std::optional<qint64> priceGroup;
    std::optional<qint64> agent;
    std::optional<qint64> chargingId;
};

class Checkout : public QObject {
    Q_OBJECT
public:
    // Lives as long as the sale model (a child of it).
    Checkout(PosSaleModel& sale, CheckoutPlace place, CheckoutServices services);

    // --- what the dialog offers ----------------------------------------------------------------
    const std::vector<MethodOption>& methods() const { return m_methods; }
    const std::vector<TerminalOption>& terminals() const { return m_terminals; }
    // Reads the location's methods and the terminals; failures leave the fallback and none.
    QCoro::Task<> loadOptions();
    void setMethods(std::vector<MethodOption> methods);
    void setTerminals(std::vector<TerminalOption> terminals);
    QString currency() const { return m_services.currency(); }

    // --- state ---------------------------------------------------------------------------------
    bool charging() const { return m_charging; }
    bool terminalBusy() const { return m_terminalBusy; }
    // A charge or a terminal request is under way (the dialog's `submitting`).
    bool submitting() const { return m_charging || m_terminalBusy; }
    const std::optional<ApprovedCharge>& approvedCharge() const { return m_approved; }
    // A terminal charge of this ticket got no answer: the card may or may not have been charged.
    bool terminalOutcomeUnknown() const { return m_terminalUnknown; }
    // What leaving the sale screen now would put at stake (an approved card charge whose sale is
    // not recorded, or a terminal request still waiting for its answer); none when nothing is.
    std::optional<QString> leaveQuestion() const;
    const std::optional<ReceiptData>& lastReceipt() const { return m_lastReceipt; }

    // --- actions -------------------------------------------------------------------------------
    // Brings back a ticket kept on the device with its approved card charge (after a restart or
    // leaving the point of sale). Answers whether one came back.
    bool restoreKept();
    // "Cobrar": clears the sale screen's lines; answers whether the dialog may open.
    bool begin();
    // "Confirmar pago" / "Dejar pendiente". With an approved card charge kept, the sale is
    // recorded with it and the rows' other methods instead (the card is never charged twice).
    QCoro::Task<ChargeOutcome> confirm(std::vector<PaymentEntry> payments, Money change);
    // "Dejar pendiente": nothing paid, or only a card charge already approved.
    QCoro::Task<ChargeOutcome> leavePending();
    // A terminal button: charges the card (unless a charge is kept) and records the sale with the
    // other rows' payments kept as they are. A held sale is read first: one finished meanwhile is
    // never charged. After a terminal request that got no answer, a new charge needs
    // `confirmedAgain` (the cashier checked the terminal), else NeedsConfirmation.
    QCoro::Task<ChargeOutcome> chargeWithTerminal(TerminalRequest request, std::vector<PaymentEntry> rows,
                                                  bool confirmedAgain = false);
    // "Cancelar venta" on a ticket with an approved charge must be confirmed: the text to ask
    // with, none when nothing is kept.
    std::optional<QString> cancelQuestion() const;
    // "Cancelar venta": the ticket goes; an approved charge it carried is written to the event log.
    void cancelSale();
    // "Imprimir": the last receipt; once it has gone to paper, every further print is a copy.
    void printLast();
    // "Reimprimir último ticket": the last receipt, marked as a copy once a print of it got out.
    void reprintLast();

Q_SIGNALS:
    void changed();
    // The dialog closes: the sale was recorded, or the ticket is gone.
    void finished(vdr::ChargeOutcome outcome);
    // A sale was recorded (online) or kept in the outbox (offline), as it was sent.
    void recorded(const vdr::SellInput& sale, bool offline);

private:
    ChargeSnapshot snapshot() const;
    SellInput assemble(const ChargeSnapshot& s, const std::vector<PaymentEntry>& payments, Money change);
    ReceiptData receiptFor(const ChargeSnapshot& s, const std::vector<PaymentEntry>& payments,
                           Money change) const;
    std::string keyFor(const ChargeSnapshot& s);
    std::optional<qint64> accountOf(const QString& method) const;
    QString labelOf(const QString& method) const;
    std::vector<PaymentEntry> withCard(const ApprovedCharge& charge, const std::vector<PaymentEntry>& rows,
                                       Money total) const;
    QCoro::Task<ChargeOutcome> charge(std::vector<PaymentEntry> payments, Money change);
    ChargeOutcome succeed(const Sell& result, const SellInput& input, ReceiptData receipt);
    void fail(QString text);
    void syncBusy();
    void setTerminalBusy(bool busy);
    static QCoro::Task<> autoPrint(QPointer<Checkout> self, ReceiptData receipt, quint64 serial);
    void printKept();
    static QCoro::Task<> doPrint(QPointer<Checkout> self, ReceiptData receipt, quint64 serial);
    void forgetCharge(const QString& why);
    std::string heldKey(qint64 heldId);
    QString ticketSignature(const ChargeSnapshot& s) const;
    void keepApproval();
    void dropKeptApproval();
    bool finishedHere(const Sell& current) const;

    PosSaleModel& m_sale;
    CheckoutPlace m_place;
    CheckoutServices m_services;
    std::vector<MethodOption> m_methods;
    std::vector<TerminalOption> m_terminals;
    bool m_charging = false;
    bool m_terminalBusy = false;
    std::optional<ApprovedCharge> m_approved;
    std::optional<qint64> m_approvedFor; // the held sale the kept charge was for, if any
    std::optional<ReceiptData> m_lastReceipt;
    // Whether the last receipt went to paper (or is on its way): later prints are copies. A failed
    // first print does not count, since the customer got nothing.
    quint64 m_receiptSerial = 0;
    bool m_lastPrinted = false;
    bool m_lastOnPaper = false;
    // One key per ticket across retries, so a retry after an unclear failure is recognised by the
    // server; a new key once the sale is recorded or the ticket changed.
    std::optional<std::string> m_key;
    QString m_keyTicket;
    // Finishing a held sale carries a key of this device too, kept on the sale by the server: a
    // retry whose first write committed with its answer lost finds the sale final under our key
    // and records it as ours (linked, counted, printed) instead of blaming another register.
    struct HeldFinish {
        qint64 id = 0;
        std::string key;
        std::optional<SellInput> sent; // the last finishing write sent, and its receipt
        std::optional<ReceiptData> receipt;
    };
    std::optional<HeldFinish> m_heldFinish;
    bool m_terminalUnknown = false;
    std::optional<qint64> m_unknownFor; // the held sale the unanswered terminal request was for
};

} // namespace vdr
