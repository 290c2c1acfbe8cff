#pragma once

// "Ventas": the sales of the last days, newest first, with their payment state; a search that also
// fetches an older sale by its id; the detail of a sale with its print actions; and "Pagar" on a
// sale that still owes.

#include "components/ui/action_list.h"
#include "features/sales/sales_history.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

namespace vdr {

class AddPaymentModal;
class QueryObserver;
class TransactionDetailModal;

namespace ui {
class AsyncListView;
class CsvExportButton;
class ErrorState;
class Input;
class PageHeader;
} // namespace ui

// The rows: invoice (or "Venta #id") over customer and date; the payment pill, the total and, for a
// sale that owes, "Pagar".
class SalesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PillToneRole = Qt::UserRole + 300 };
    static inline const QString kPay = QStringLiteral("pay");

    explicit SalesListModel(QObject* parent = nullptr);

    void setSales(std::vector<Sell> sales, const QString& currencySymbol);
    const std::vector<Sell>& sales() const { return m_sales; }
    const Sell& sale(int row) const { return m_sales.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "Q 12.50", or "—" for an amount beyond what money can be here.
    static QString totalText(const Sell& sale, const QString& symbol);

private:
    // What a row shows, worked out the first time it is painted: a scroll repaints every visible
    // row several times per frame.
    struct Shown {
        QString title;
        QString subtitle;
        Tone tone = Tone::Muted;
        ui::RowActions actions;
    };
    const Shown& shown(int row) const;

    std::vector<Sell> m_sales;
    QString m_symbol;
    mutable std::vector<std::optional<Shown>> m_shown;
};

// Paints the payment pill in its colour over the plain label the list draws.
class SalesRowDelegate : public ui::ActionListDelegate {
    Q_OBJECT
public:
    explicit SalesRowDelegate(ui::ActionList* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);
    ~SalesScreen() override;

    SalesListModel& rows() { return m_rows; }
    ui::AsyncListView* listView() const { return m_listView; }
    ui::ActionList* list() const;
    ui::Input* search() const { return m_search; }
    QWidget* loadingState() const;
    QWidget* emptyState() const;
    ui::ErrorState* errorState() const;
    ui::CsvExportButton* exportButton() const { return m_export; }
    TransactionDetailModal* detail() const { return m_detail; }
    AddPaymentModal* payment() const { return m_payment; }
    // The line of the last export that failed (empty otherwise).
    QString exportError() const;
    // The file "Exportar CSV" writes: the rows on show, as the list shows them.
    QByteArray csv() const;

    void setSearch(const QString& text);
    void openDetail(int row);
    void pay(int row);

private:
    void buildHeader(QLayout* column);
    void searchChanged(const QString& text);
    void render();
    void paid();

    SalesListModel m_rows;
    QueryObserver* m_listQuery = nullptr;
    QPointer<QueryObserver> m_byId;
    // The period's sales as last read; empty until the first answer.
    std::optional<std::vector<Sell>> m_loaded;
    QString m_searchText;
    ui::PageHeader* m_header = nullptr;
    ui::Input* m_search = nullptr;
    ui::AsyncListView* m_listView = nullptr;
    ui::CsvExportButton* m_export = nullptr;
    TransactionDetailModal* m_detail = nullptr;
    AddPaymentModal* m_payment = nullptr;
};

} // namespace vdr
