#pragma once

// "Agregar pago": takes a payment on an existing sale or purchase. The balance is read fresh from
// the server on every opening; with the server unreachable the payment goes to the outbox.

#include "features/sales/payment_entry.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace vdr {

class QueryObserver;

namespace ui {
class Button;
class Input;
class Modal;
class Select;
} // namespace ui

class AddPaymentModal : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<QCoro::Task<boost::json::value>(qint64 id, PaymentInput payment)>;

    // `owner` is the widget whose window the dialog covers.
    explicit AddPaymentModal(QWidget* owner);
    // Opens at once for that sale or purchase.
    AddPaymentModal(qint64 transactionId, QWidget* owner);
    ~AddPaymentModal() override;

    void open(qint64 transactionId);
    // Ignored while a payment is being sent: its outcome must reach the person who pressed.
    void close();
    bool isOpen() const;
    std::optional<qint64> transactionId() const { return m_transactionId; }

    // Tests send through a fake; the product uses addTransactionPayment.
    void setSender(Sender sender) { m_send = std::move(sender); }

    ui::Modal* modal() const { return m_modal; }
    std::optional<Money> balance() const;
    QString balanceText() const;
    QString errorText() const { return m_error; }
    // The strict amount rule, shown while the field holds something it refuses.
    QString amountHint() const;
    QString amountText() const { return m_amount; }
    QString method() const { return m_method; }
    bool sending() const { return m_sending; }
    bool canRegister() const;

    void setAmount(const QString& text);
    void setMethod(const QString& key);
    void payAll();
    void submit();

Q_SIGNALS:
    // A payment was recorded or queued; the caller closes the dialog and reloads what it shows.
    void paid();
    void closed();

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    void render();
    void renderMethods();
    void finish(const boost::json::value& answer);
    void fail(std::exception_ptr error);

    ui::Modal* m_modal;
    Sender m_send;
    std::optional<qint64> m_transactionId;
    QPointer<QueryObserver> m_info;
    QPointer<QueryObserver> m_methods;
    QString m_method = QStringLiteral("cash");
    QString m_amount;
    QString m_error;
    bool m_sending = false;
    // One key per submission, kept for its retries so a payment whose answer was lost is not
    // recorded twice; a new amount or method is a new submission.
    std::string m_key;

    QPointer<QLabel> m_balanceLabel;
    QPointer<QLabel> m_errorLabel;
    QPointer<QLabel> m_amountHint;
    QPointer<ui::Select> m_methodSelect;
    QPointer<ui::Input> m_amountInput;
    QPointer<ui::Button> m_payAll;
    QPointer<ui::Button> m_cancel;
    QPointer<ui::Button> m_register;
};

} // namespace vdr
