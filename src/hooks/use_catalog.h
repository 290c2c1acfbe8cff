#pragma once

#include "hooks/use_query.h"
#include "lib/erp/catalog.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vdr {

inline constexpr qint64 kCatalogStaleMs = 30 * 60 * 1000; // the server is asked at most this often
inline constexpr qint64 kCatalogKeepMs = 60 * 60 * 1000;

// The catalog of one location for a screen (`useCatalog`). It paints from the device's snapshot at
// once (the seed) and switches to the query's data, shared with the gate that warmed it, as soon
// as there is any. A snapshot that arrives after the screen moved to another location or tenant
// is dropped, so a late read never shows the wrong branch.
class CatalogObserver : public QObject {
    Q_OBJECT
public:
    explicit CatalogObserver(QObject* parent = nullptr); // the app's queryClient()
    explicit CatalogObserver(QueryClient& client, QObject* parent = nullptr);

    // The location to show, with the session's tenant (read asynchronously).
    void setLocation(qint64 locationId);
    // The location and tenant to show; reading the snapshot and running the query start at once.
    void setScope(qint64 locationId, std::optional<QString> tenant);

    // The query's data when it has any, else the seed, else nothing.
    const std::vector<Product>& products() const { return *m_products; }
    // The same list, shared rather than copied (10,000 products are megabytes of records).
    std::shared_ptr<const std::vector<Product>> sharedProducts() const { return m_products; }
    // Only while the first load runs with no seed to show.
    bool loading() const;
    // While any load runs, first or refresh.
    bool refreshing() const;
    // The products shown were not fetched from the server during this run (the seed, or a copy
    // restored from the last run); the screen then shows their age.
    bool fromDevice() const;
    // When the shown products were obtained from the server (ms since the epoch); none before any.
    std::optional<qint64> obtainedAt() const;

    std::optional<qint64> locationId() const { return m_locationId; }
    QueryObserver& query() { return *m_query; }

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> readSeed(QPointer<CatalogObserver> self, quint64 generation, qint64 locationId,
                                  std::optional<QString> tenant);
    static QCoro::Task<> bindSession(QPointer<CatalogObserver> self, quint64 generation, qint64 locationId);
    void rebuild();

    QueryClient& m_client;
    QueryObserver* m_query;
    std::optional<qint64> m_locationId;
    quint64 m_generation = 0;
    std::optional<boost::json::value> m_seed;
    qint64 m_seedSavedAt = 0;
    std::shared_ptr<const std::vector<Product>> m_products = std::make_shared<const std::vector<Product>>();
    const boost::json::value* m_shown = nullptr; // the data m_products was built from
    qint64 m_shownAt = -1;
};

CatalogObserver* useCatalog(QObject* parent, qint64 locationId);

inline constexpr qint64 kProductLookupStaleMs = 10 * 60 * 1000;

// Full product records for a handful of ids (`useProductLookup`): one cached query per id, so
// screens that show several transactions reuse what was fetched. A failed id is simply absent.
class ProductLookup : public QObject {
    Q_OBJECT
public:
    explicit ProductLookup(QObject* parent = nullptr);
    explicit ProductLookup(QueryClient& client, QObject* parent = nullptr);

    // Keeps the ids that are finite numbers, once each, in the order of first appearance.
    void setIds(const std::vector<boost::json::value>& ids);
    const std::vector<qint64>& ids() const { return m_ids; }

    const std::map<qint64, Product>& byId() const { return m_byId; }
    bool loading() const;

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QueryClient& m_client;
    std::vector<qint64> m_ids;
    std::vector<QueryObserver*> m_queries;
    std::map<qint64, Product> m_byId;
};

ProductLookup* useProductLookup(QObject* parent, const std::vector<boost::json::value>& ids);

} // namespace vdr
