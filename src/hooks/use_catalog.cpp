/*
 * Feeds screens with product data held in the shared query cache. CatalogObserver resolves the
 * session's tenant, then starts a device snapshot read and a cached query side by side, and
 * rebuild() turns whichever source is present into one immutable list. A generation counter,
 * raised by setLocation() and setScope(), ties the asynchronous reads to the request that started
 * them. ProductLookup keeps one query per product id and gathers the answers into a map. Both
 * classes rebuild before they emit changed(), so a listener reads the new state.
 */
#include "hooks/use_catalog.h"

#include "hooks/use_offline_query.h"
#include "lib/erp/catalog_reader.h"
#include "lib/logger.h"
#include "lib/offline_db.h"
#include "lib/pos_store.h"

#include <QPointer>
#include <algorithm>

namespace vdr {

CatalogObserver::CatalogObserver(QObject* parent) : CatalogObserver(queryClient(), parent) {
}

CatalogObserver::CatalogObserver(QueryClient& client, QObject* parent)
    : QObject(parent), m_client(client), m_query(new QueryObserver(client, this)) {
    connect(m_query, &QueryObserver::changed, this, [this] {
        rebuild();
        Q_EMIT changed();
    });
}

void CatalogObserver::setLocation(qint64 locationId) {
    // Raising the counter first makes a tenant or snapshot read still pending for an earlier
    // location fail its generation check.
    const quint64 generation = ++m_generation;
    m_locationId = locationId;
    bindSession(QPointer<CatalogObserver>(this), generation, locationId);
}

QCoro::Task<> CatalogObserver::bindSession(QPointer<CatalogObserver> self, quint64 generation,
                                           qint64 locationId) {
    std::optional<QString> tenant;
    try {
        tenant = (co_await sessionOwner(false)).tenant;
    } catch (const std::exception& e) {
        logger().warn(QStringLiteral("pos"), QStringLiteral("No se pudo leer el negocio de la sesión: ") +
                                                 QString::fromStdString(e.what()));
    }
    // A failed read leaves the tenant empty and still reaches setScope(), so the query is started
    // either way. Nothing happens if the observer was destroyed or given a newer scope during the
    // wait.
    if (self && self->m_generation == generation)
        self->setScope(locationId, tenant);
}

void CatalogObserver::setScope(qint64 locationId, std::optional<QString> tenant) {
    // Counted again because setScope() can be called directly: a bindSession() still waiting would
    // otherwise replace this scope with its older one.
    const quint64 generation = ++m_generation;
    m_locationId = locationId;
    m_seed.reset();
    m_seedSavedAt = 0;
    QueryOptions options;
    options.staleTime = kCatalogStaleMs;
    options.gcTime = kCatalogKeepMs;
    QueryFn fetcher = [locationId, tenant] {
        return fetchCatalogData(locationId, tenant);
    };
    // Both start now; whichever answers first paints, and the query's data wins once present.
    readSeed(QPointer<CatalogObserver>(this), generation, locationId, tenant);
    m_query->setQuery(catalogQueryKey(locationId, tenant), std::move(fetcher), options);
    rebuild();
    Q_EMIT changed();
}

QCoro::Task<> CatalogObserver::readSeed(QPointer<CatalogObserver> self, quint64 generation, qint64 locationId,
                                        std::optional<QString> tenant) {
    std::optional<Snapshot> snapshot =
        co_await offlineDb().read(catalogScope(locationId), co_await catalogOwner(std::move(tenant)));
    // The screen may have moved on to another branch or business meanwhile.
    if (!self || self->m_generation != generation || !snapshot)
        co_return;
    self->m_seed = std::move(snapshot->data);
    self->m_seedSavedAt = snapshot->savedAt;
    self->rebuild();
    Q_EMIT self->changed();
}

void CatalogObserver::rebuild() {
    const json::value* source = m_query->data();
    qint64 at = source ? m_query->dataUpdatedAt() : m_seedSavedAt;
    if (!source && m_seed)
        source = &*m_seed;
    // Address and time are both compared, since a refetch can store new data at the same address
    // and then only the time differs. When both match, as when only the fetching flag changed, the
    // copy of all records is skipped.
    if (source == m_shown && at == m_shownAt)
        return;
    m_shown = source;
    m_shownAt = at;
    // The list stays with the query cache or the seed; the records are copied out in one go.
    m_products = std::make_shared<const std::vector<Product>>(source ? catalogRecords(*source)
                                                                     : std::vector<Product>{});
}

bool CatalogObserver::loading() const {
    return m_query->isLoading() && !m_seed;
}

bool CatalogObserver::refreshing() const {
    return m_query->isFetching();
}

bool CatalogObserver::fromDevice() const {
    if (m_query->data()) {
        const QueryState* s = m_client.state(m_query->key());
        return s && s->dataTime < s->dataUpdatedAt; // restored from the last run
    }
    return m_seed.has_value();
}

std::optional<qint64> CatalogObserver::obtainedAt() const {
    if (m_query->data()) {
        // dataTime is used rather than dataUpdatedAt, so restored data reports when it was
        // obtained, not when it was put back in the cache.
        const QueryState* s = m_client.state(m_query->key());
        return s ? std::optional<qint64>(s->dataTime) : std::nullopt;
    }
    return m_seed ? std::optional<qint64>(m_seedSavedAt) : std::nullopt;
}

CatalogObserver* useCatalog(QObject* parent, qint64 locationId) {
    auto* observer = new CatalogObserver(parent);
    observer->setLocation(locationId);
    return observer;
}

ProductLookup::ProductLookup(QObject* parent) : ProductLookup(queryClient(), parent) {
}

ProductLookup::ProductLookup(QueryClient& client, QObject* parent) : QObject(parent), m_client(client) {
}

namespace {

QCoro::Task<json::value> productRecord(qint64 id) {
    // A product that is not found becomes JSON null, which is a successful answer for the query;
    // rebuild() leaves it out because it is not an object.
    std::optional<Product> product = co_await getProductById(id);
    co_return product ? json::value(std::move(product->raw())) : json::value(nullptr);
}

} // namespace

void ProductLookup::setIds(const std::vector<json::value>& ids) {
    std::vector<qint64> kept;
    for (const json::value& v : ids) {
        const std::optional<double> n = numericId(&v);
        // Only whole numbers held as JSON numbers pass: of [7, "7", 7.5, 7] the text is refused,
        // 7.5 differs from its truncated 7, and the second 7 is a duplicate, so [7] is kept.
        if (!n || !v.is_number() || *n != double(qint64(*n)))
            continue;
        const qint64 id = qint64(*n);
        if (std::find(kept.begin(), kept.end(), id) == kept.end())
            kept.push_back(id);
    }
    if (kept == m_ids)
        return;
    m_ids = std::move(kept);
    for (QueryObserver* q : m_queries) {
        // deleteLater() leaves the old observer alive until the event loop runs, so it is
        // disconnected first; its signals would otherwise still trigger a rebuild here.
        q->disconnect(this);
        q->deleteLater();
    }
    m_queries.clear();
    for (qint64 id : m_ids) {
        auto* q = new QueryObserver(m_client, this);
        connect(q, &QueryObserver::changed, this, [this] {
            rebuild();
            Q_EMIT changed();
        });
        QueryOptions options;
        options.staleTime = kProductLookupStaleMs;
        QueryFn fetcher = [id] {
            return productRecord(id);
        };
        // Added before setQuery(), which emits changed() at once and so runs rebuild() in the
        // middle of this loop. m_queries is then a prefix of m_ids, and index i must mean the same
        // product in both.
        m_queries.push_back(q);
        q->setQuery(QueryKey{json::value("product"), json::value(id)}, std::move(fetcher), options);
    }
    rebuild();
    Q_EMIT changed();
}

void ProductLookup::rebuild() {
    m_byId.clear();
    for (std::size_t i = 0; i < m_queries.size(); ++i)
        if (const json::value* d = m_queries[i]->data(); d && d->is_object())
            m_byId.emplace(m_ids[i], Product(*d));
}

bool ProductLookup::loading() const {
    return std::any_of(m_queries.begin(), m_queries.end(),
                       [](const QueryObserver* q) { return q->isLoading(); });
}

ProductLookup* useProductLookup(QObject* parent, const std::vector<json::value>& ids) {
    auto* lookup = new ProductLookup(parent);
    lookup->setIds(ids);
    return lookup;
}

} // namespace vdr
