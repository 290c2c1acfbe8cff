#pragma once

// "Cobrar": the payment dialog over the sale screen. It shows the PaymentModel's rows and figures
// and hands what the cashier confirms to the Checkout, which runs the charge beside the sale model;
// closing the dialog never stops a charge.

#include "features/pos/payment_model.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vdr {

class Checkout;
class PosSaleModel;

namespace ui {
class Button;
class Input;
class Modal;
} // namespace ui

class PaymentDialog : public QObject {
    Q_OBJECT
public:
    PaymentDialog(PosSaleModel& sale, Checkout& checkout, QWidget* owner);
    ~PaymentDialog() override;

    // Opens on the current ticket with fresh rows; does nothing when it cannot be charged.
    void open();
    void close();
    bool isOpen() const;

    PaymentModel& model() { return m_model; }
    ui::Modal& modal() { return *m_modal; }

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    void rebuild();
    void refresh();
    QWidget* totalBox();
    QWidget* rowLine(int row);
    QWidget* quickAmounts();
    QWidget* summary();
    QWidget* terminalsBox();
    ui::Input* amountField(int row);
    void syncFromCheckout();
    void confirm();
    void leavePending();
    void chargeTerminal(int terminal);
    QString layoutKey() const;

    PosSaleModel& m_sale;
    Checkout& m_checkout;
    PaymentModel m_model;
    ui::Modal* m_modal = nullptr;
    QPointer<QWidget> m_body;
    QVBoxLayout* m_content = nullptr;
    QString m_builtFor;
    std::vector<QPointer<ui::Input>> m_amounts;
    std::vector<QPointer<QLabel>> m_hints;
    std::vector<std::pair<Money, QPointer<ui::Button>>> m_quick;
    std::vector<QPointer<ui::Button>> m_terminalButtons;
    QPointer<QLabel> m_paid;
    QPointer<QLabel> m_owedCaption;
    QPointer<QLabel> m_owed;
    QPointer<QLabel> m_approved;
    QPointer<QLabel> m_error;
    QPointer<ui::Button> m_pending;
    QPointer<ui::Button> m_confirm;
};

} // namespace vdr
