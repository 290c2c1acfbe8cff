#pragma once

// The sale screen's ticket column: customer, price group and agent, the lines, the flash, error
// and missing-customer lines, the total, "Suspender", "Cobrar" and "Cancelar venta".

#include "lib/erp/business.h"

#include <QWidget>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace vdr {

class CustomerBar;
class PosSaleModel;
class TicketListModel;
class TicketListView;
namespace ui {
class Button;
class Select;
} // namespace ui

class TicketColumn : public QWidget {
    Q_OBJECT
public:
    explicit TicketColumn(PosSaleModel& sale, QWidget* parent = nullptr);

    void setPriceGroups(const std::vector<PriceGroup>& groups);
    void setUsers(const std::vector<ErpUser>& users);
    void setCurrencySymbol(const QString& symbol);
    // In the 400 px column the two drop-downs go one above the other, so their texts fit.
    void setStacked(bool stacked);
    // Whether a receipt of this visit can be printed again.
    void setLastReceipt(bool available);
    // Shows the model's state: lines, messages, total, what may be pressed.
    void render();

    CustomerBar* customerBar() const { return m_customer; }
    ui::Select* priceGroupSelect() const { return m_priceGroup; }
    ui::Select* agentSelect() const { return m_agent; }
    TicketListView* lines() const { return m_lines; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* flashLine() const { return m_flash; }
    QLabel* errorLine() const { return m_error; }
    QWidget* noCustomerLine() const { return m_noCustomer; }
    QLabel* totalLabel() const { return m_total; }
    ui::Button* suspendButton() const { return m_suspend; }
    ui::Button* chargeButton() const { return m_charge; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* reprintButton() const { return m_reprint; }

Q_SIGNALS:
    void suspendRequested();
    void chargeRequested();
    void cancelRequested();
    // "Imprimir" beside the flash.
    void printRequested();
    // "Reimprimir último ticket" on the empty ticket.
    void reprintRequested();

private:
    QWidget* buildLines();
    QWidget* buildFooter();
    void refreshSelects();

    PosSaleModel& m_sale;
    QString m_symbol = QStringLiteral("Q");
    CustomerBar* m_customer;
    QWidget* m_selects;
    QBoxLayout* m_selectsLayout;
    ui::Select* m_priceGroup;
    ui::Select* m_agent;
    QStackedWidget* m_linesStack;
    TicketListView* m_lines;
    TicketListModel* m_linesModel;
    QWidget* m_empty;
    QLabel* m_flash;
    QLabel* m_error;
    QWidget* m_noCustomer;
    QLabel* m_total;
    ui::Button* m_suspend;
    ui::Button* m_charge;
    QPushButton* m_cancel;
    QPushButton* m_print = nullptr;
    QPushButton* m_reprint = nullptr;
    bool m_hasReceipt = false;
};

} // namespace vdr
