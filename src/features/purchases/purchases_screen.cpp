/*
 * Switches between the purchases list and the new-purchase form inside one stack. A query fills
 * m_rows, which the list, the export and the row actions all read; row presses open the detail or
 * payment dialog. A payment invalidates the query's key, so the list is read again. Opening the
 * form turns the query off and returning turns it on, so each way out of the form has to end in
 * showList.
 */
#include "features/purchases/purchases_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/page_header.h"
#include "features/purchases/purchase_form.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/transaction_detail_modal.h"
#include "hooks/use_query.h"
#include "lib/auth.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kPlaceholderRows = 5;

} // namespace

PurchasesScreen::PurchasesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("purchasesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto* listPage = new QWidget(m_pages);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(16);
    m_header = new ui::PageHeader(QStringLiteral("Compras"),
                                  QStringLiteral("Ingresos de mercadería a tu inventario."), listPage);
    // The rows are read when the export asks for them, so the file holds what the list has at that
    // moment.
    m_export = new ui::CsvExportButton(
        QStringLiteral("compras"), [this] { return purchasesCsv(m_rows.purchases()); }, listPage);
    m_header->addWidget(m_export);
    ui::Button* add =
        m_header->addAction(QStringLiteral("Nueva compra"), QStringLiteral("accent"), QStringLiteral("plus"));
    connect(add, &QPushButton::clicked, this, &PurchasesScreen::openForm);
    listColumn->addWidget(m_header);

    m_list = new ui::AsyncListView(listPage);
    m_list->setObjectName(QStringLiteral("purchasesList"));
    m_list->setSkeletonRows(kPlaceholderRows);
    m_list->setEmptyText(QStringLiteral("Sin compras registradas."));
    m_list->setModel(&m_rows);
    if (ui::ActionList* rows = m_list->list()) {
        rows->setAccessibleName(QStringLiteral("Compras"));
        // Qt views do not take ownership of their delegate; the list passed as its parent is what
        // deletes it.
        rows->setItemDelegate(new PurchaseRowDelegate(rows));
        rows->setRowsClickable(true);
        connect(rows, &ui::ActionList::rowActivated, this, &PurchasesScreen::openDetail);
        connect(rows, &ui::ActionList::actionTriggered, this, [this](int row, const QString& action) {
            if (action == PurchaseRowsModel::kPay)
                pay(row);
        });
    }
    listColumn->addWidget(m_list, 1);
    // Added first, so the list is page 0, the index showList returns to.
    m_pages->addWidget(listPage);

    m_detail = new TransactionDetailModal(this);
    m_payment = new AddPaymentModal(this);
    connect(m_payment, &AddPaymentModal::paid, this, &PurchasesScreen::paid);

    QueryOptions options;
    options.retry = 0;
    m_query = useQuery(this, QueryKey{kPurchasesKey}, fetchPurchases, options);
    // Runs with each delivery of data, so the currency symbol is looked up anew along with the
    // rows.
    m_list->bind(m_query, [this](const boost::json::value& data) {
        m_rows.setPurchases(purchasesIn(&data), useBusiness().currencySymbol);
    });
}

PurchasesScreen::~PurchasesScreen() = default;

void PurchasesScreen::openForm() {
    // One form at a time: another press would otherwise stack a second form over what has been
    // typed.
    if (m_form)
        return;
    // The list is read only while it shows.
    m_query->setEnabled(false);
    // With nothing loaded yet data() may be null; purchasesIn then gives no purchases and the form
    // starts without known prices.
    std::vector<Purchase> known = purchasesIn(m_query->data());
    m_form = new PurchaseForm(latestPurchasePrices(known), m_pages);
    connect(m_form, &PurchaseForm::done, this, &PurchasesScreen::showList);
    m_pages->addWidget(m_form);
    m_pages->setCurrentWidget(m_form);
}

void PurchasesScreen::showList() {
    m_pages->setCurrentIndex(0);
    if (m_form) {
        // removeWidget only takes the form out of the stack and does not delete it, hence the
        // separate deleteLater.
        m_pages->removeWidget(m_form);
        m_form->deleteLater(); // the press that brought us here came from inside it
    }
    m_query->setEnabled(true);
}

void PurchasesScreen::openDetail(int row) {
    if (const Purchase* p = m_rows.at(row))
        m_detail->open(purchaseDetail(*p, useBusiness().currencySymbol));
}

// The row is looked up again at the press, so one that is gone or already paid opens nothing.
void PurchasesScreen::pay(int row) {
    const Purchase* p = m_rows.at(row);
    if (p && !purchasePaid(*p))
        m_payment->open(p->id());
}

void PurchasesScreen::paid() {
    m_payment->close();
    // The rows are not edited here; the new payment status comes from reading the purchases again.
    queryClient().invalidate(QueryKey{kPurchasesKey});
}

} // namespace vdr
