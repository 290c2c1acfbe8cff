#pragma once

// "Ventas suspendidas": the location's suspended sales, loaded each time the dialog opens, each
// with "Cobrar" to take it over.

#include "components/ui/action_list.h"
#include "lib/erp/sales.h"
#include "lib/query/query_client.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace vdr {

class QueryObserver;

namespace ui {
class Modal;
}

// The held sales as ui::ActionList rows: "{customer} · #{id}", "{date to the minute} · {n}
// productos", the total with the currency symbol, and "Cobrar".
class HeldSalesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HeldSalesListModel(QObject* parent = nullptr);

    void setSales(std::vector<Sell> sales, const QString& currencySymbol);
    const Sell& sale(int row) const { return m_sales.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static QString titleOf(const Sell& sale);
    static QString subtitleOf(const Sell& sale);
    // The total with the symbol; "—" for an amount beyond what money can be here.
    static QString totalOf(const Sell& sale, const QString& symbol);

private:
    std::vector<Sell> m_sales;
    QString m_symbol;
};

// The list's query: key `held-sales`, location id; the answer is the sales as the server sent them.
QueryKey heldSalesKey(qint64 locationId);
// The sales a cached answer of that query holds (none for anything else).
std::vector<Sell> heldSalesIn(const boost::json::value* data);

class HeldSalesDialog : public QObject {
    Q_OBJECT
public:
    using Fetcher = std::function<QCoro::Task<boost::json::value>(qint64 locationId)>;

    // `owner` is the widget whose window the dialog covers.
    HeldSalesDialog(qint64 locationId, QWidget* owner);
    ~HeldSalesDialog() override;

    // Opens and loads the list again, fresh or not.
    void open();
    bool isOpen() const;
    void close();

    // Tests load from a server of their own through the same cache.
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }
    static QCoro::Task<boost::json::value> fetchLive(qint64 locationId);

    ui::Modal* modal() const { return m_modal; }
    HeldSalesListModel& rows() { return m_rows; }
    // While open (nullptr otherwise).
    QWidget* panel() const;
    QWidget* skeletons() const { return m_skeletons; }
    QWidget* emptyState() const { return m_empty; }
    ui::ActionList* list() const { return m_list; }

    // "Cobrar" on a row.
    void charge(int row);

Q_SIGNALS:
    void retrieve(const vdr::Sell& sale);

private:
    QWidget* buildBody();
    void refresh();

    qint64 m_locationId;
    ui::Modal* m_modal;
    Fetcher m_fetcher;
    HeldSalesListModel m_rows;
    QPointer<QueryObserver> m_query;
    QPointer<QWidget> m_skeletons;
    QPointer<QWidget> m_empty;
    QPointer<ui::ActionList> m_list;
};

} // namespace vdr
