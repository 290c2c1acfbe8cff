#pragma once

// The sale screen's reference data, each list read through the shared query cache under its own
// key and freshness, so the screen paints at once from what the cache (or the last run) holds.
// A list that could not be read (the screen opened while the server was away) is read again as
// soon as the server answers again, not only when the screen is next opened.

#include "lib/erp/business.h"
#include "lib/erp/catalog.h"
#include "lib/erp/contacts.h"
#include "lib/query/query_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>
#include <vector>

namespace vdr {

class QueryObserver;

inline constexpr qint64 kReferenceStaleMs = 30 * 60 * 1000;
inline constexpr qint64 kTerminalsStaleMs = 5 * 60 * 1000;

class PosReference : public QObject {
    Q_OBJECT
public:
    explicit PosReference(qint64 locationId, QObject* parent = nullptr);

    // None while the answer is missing or failed: the guard then never blocks.
    std::optional<bool> allowOverselling() const { return m_overselling; }
    const std::vector<Contact>& defaultCustomers() const { return m_defaultCustomers; }
    const std::vector<ErpUser>& users() const { return m_users; }
    const std::vector<PriceGroup>& priceGroups() const { return m_priceGroups; }
    const std::vector<Category>& categories() const { return m_categories; }
    const std::vector<Brand>& brands() const { return m_brands; }
    // For the checkout: the location's payment methods and the card terminals.
    const std::optional<LocationDetail>& location() const { return m_location; }
    const std::optional<TerminalList>& terminals() const { return m_terminals; }

    // After an inline creation: the list read again, so the new entry can be chosen.
    QCoro::Task<> reloadCategories();
    QCoro::Task<> reloadBrands();

Q_SIGNALS:
    void changed();

private:
    QueryObserver* observe(QueryKey key, QueryFn fetcher, qint64 staleMs);
    void rebuild();
    void onServerState();
    std::vector<QueryObserver*> queries() const;

    QueryObserver* m_overQuery;
    QueryObserver* m_cfQuery;
    QueryObserver* m_usersQuery;
    QueryObserver* m_groupsQuery;
    QueryObserver* m_categoriesQuery;
    QueryObserver* m_brandsQuery;
    QueryObserver* m_locationQuery;
    QueryObserver* m_terminalsQuery;
    bool m_serverOnline = false;

    std::optional<bool> m_overselling;
    std::vector<Contact> m_defaultCustomers;
    std::vector<ErpUser> m_users;
    std::vector<PriceGroup> m_priceGroups;
    std::vector<Category> m_categories;
    std::vector<Brand> m_brands;
    std::optional<LocationDetail> m_location;
    std::optional<TerminalList> m_terminals;
};

// The quantities the outbox's queued sales hold at the location, through the query cache under
// ["reserved-stock", location, pending count], never served from an older count.
QCoro::Task<ReservedQuantities> reservedStockThroughCache(qint64 locationId);

} // namespace vdr
