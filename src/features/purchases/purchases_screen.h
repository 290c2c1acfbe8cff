#pragma once

// "Compras": the latest purchases with their receiving and payment state, a purchase's detail,
// "Pagar" on one that still owes; "Nueva compra" swaps the list for the purchase form.

#include "features/purchases/purchase_form.h"
#include "features/purchases/purchase_rows.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace vdr {

class AddPaymentModal;
class QueryObserver;
class TransactionDetailModal;

namespace ui {
class AsyncListView;
class Button;
class CsvExportButton;
class PageHeader;
} // namespace ui

class PurchasesScreen : public QWidget {
    Q_OBJECT
public:
    explicit PurchasesScreen(QWidget* parent = nullptr);
    ~PurchasesScreen() override;

    PurchaseRowsModel& rows() { return m_rows; }
    ui::AsyncListView* list() const { return m_list; }
    PurchaseForm* form() const { return m_form; }
    TransactionDetailModal* detail() const { return m_detail; }
    AddPaymentModal* payment() const { return m_payment; }
    ui::CsvExportButton* exportButton() const { return m_export; }

    void openForm();
    void openDetail(int row);
    void pay(int row);

private:
    void showList();
    void paid();

    PurchaseRowsModel m_rows;
    QStackedWidget* m_pages = nullptr;
    ui::PageHeader* m_header = nullptr;
    ui::CsvExportButton* m_export = nullptr;
    ui::AsyncListView* m_list = nullptr;
    QueryObserver* m_query = nullptr;
    QPointer<PurchaseForm> m_form;
    TransactionDetailModal* m_detail = nullptr;
    AddPaymentModal* m_payment = nullptr;
};

} // namespace vdr
