#pragma once

// "Cierre de caja": the cash count over the sale screen. It shows the RegisterCloseModel and asks
// the sale screen to close the register with the counted cash, or to print the summary; the
// screen runs both and tells the model how they went.

#include "features/pos/register_close_model.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

namespace vdr {

namespace ui {
class Button;
class Input;
class Modal;
} // namespace ui

class CloseRegisterDialog : public QObject {
    Q_OBJECT
public:
    explicit CloseRegisterDialog(QWidget* owner);
    ~CloseRegisterDialog() override;

    void setCurrency(const QString& symbol) { m_currency = symbol; }
    void open(Money openingFloat, RegisterTotals totals);
    void close();
    bool isOpen() const;

    RegisterCloseModel& model() { return m_model; }
    ui::Modal& modal() { return *m_modal; }

Q_SIGNALS:
    // "Cerrar caja" with an accepted count.
    void confirmRequested(vdr::Money counted);
    // "Imprimir corte".
    void printRequested();

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    QLabel* figure(const QString& caption, const QString& objectName, QWidget* parent, bool strong = false);
    void refresh();
    void confirm();
    void dismiss();

    RegisterCloseModel m_model;
    ui::Modal* m_modal;
    QString m_currency = QStringLiteral("Q");
    QPointer<QLabel> m_float;
    QPointer<QLabel> m_cash;
    QPointer<QLabel> m_expected;
    QPointer<QLabel> m_sales;
    QPointer<QLabel> m_queued;
    QPointer<ui::Input> m_counted;
    QPointer<QLabel> m_hint;
    QPointer<QLabel> m_difference;
    QPointer<QLabel> m_error;
    QPointer<ui::Button> m_cancel;
    QPointer<ui::Button> m_print;
    QPointer<ui::Button> m_confirm;
};

} // namespace vdr
