#pragma once

// The purchases list as rows, and a purchase as the detail dialog shows it.

#include "components/ui/action_list.h"
#include "features/sales/transaction_detail.h"
#include "lib/erp/purchase.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <boost/json/value.hpp>
#include <optional>
#include <vector>

namespace vdr {

inline constexpr char kPurchasesKey[] = "purchases";
inline constexpr int kPurchasesPageSize = 50;

// The `ref_no`, else "Compra #{id}".
QString purchaseTitle(const Purchase& purchase);
// The supplier's business name, else its name, else "Proveedor".
QString purchaseSupplier(const Purchase& purchase);
// The supplier, " · ", the date (first ten characters).
QString purchaseSubtitle(const Purchase& purchase);
bool purchasePaid(const Purchase& purchase);
// "Q 1,250.00", or "—" for an amount beyond what money can be here.
QString purchaseTotalText(const Purchase& purchase, const QString& symbol);

TransactionDetail purchaseDetail(const Purchase& purchase, const QString& symbol);

// The file "Exportar CSV" writes: the rows in the list's order, each with its status and payment
// chips as columns; a total beyond what money can be here is left empty, as the list shows "—".
QByteArray purchasesCsv(const std::vector<Purchase>& purchases);

std::vector<Purchase> purchasesIn(const boost::json::value* data);
QCoro::Task<boost::json::value> fetchPurchases();

// Rows in the server's order: title over supplier and date; then the status chip (when the status
// is a known one), the payment chip, the total and, while it owes, "Pagar".
class PurchaseRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PaidRole = Qt::UserRole + 300, HasStatusRole };
    static inline const QString kPay = QStringLiteral("pay");

    using QAbstractListModel::QAbstractListModel;

    void setPurchases(std::vector<Purchase> purchases, const QString& currencySymbol);
    const std::vector<Purchase>& purchases() const { return m_purchases; }
    const Purchase* at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    ui::RowActions actionsOf(const Purchase& purchase) const;

private:
    std::vector<Purchase> m_purchases;
    QString m_symbol;
};

// Paints the chips in their colours over the plain labels the list lays out.
class PurchaseRowDelegate : public ui::ActionListDelegate {
    Q_OBJECT
public:
    explicit PurchaseRowDelegate(ui::ActionList* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace vdr
