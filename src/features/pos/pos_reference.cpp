/*
 * Loads eight pieces of reference data as JSON and turns them into typed records for the sale
 * screen. Each query has an observer whose change signal runs rebuild, which parses all eight
 * answers again and emits changed once. A return of the server refetches only the queries left
 * without data, and the reload methods force a read of one list. Reserved stock stays outside this
 * cycle: it is fetched on request, under a key that follows the outbox.
 */
#include "features/pos/pos_reference.h"

#include "hooks/use_query.h"
#include "lib/connectivity.h"
#include "lib/sync.h"

namespace vdr {

namespace {

// Loaders: each answers what the cache keeps (JSON), so the last run's copy restores as it was.
QCoro::Task<json::value> oversellingData() {
    co_return json::value(co_await getAllowOverselling());
}

QCoro::Task<json::value> cfDefaultData() {
    co_return toJsonArray(
        co_await searchContacts(QStringLiteral("customer"), QStringLiteral("Consumidor Final")));
}

QCoro::Task<json::value> usersData() {
    co_return toJsonArray(co_await getUsers());
}

QCoro::Task<json::value> priceGroupsData() {
    co_return toJsonArray(co_await getSellingPriceGroups());
}

QCoro::Task<json::value> categoriesData() {
    co_return toJsonArray(co_await getCategories());
}

QCoro::Task<json::value> brandsData() {
    co_return toJsonArray(co_await getBrands());
}

// A location that was not found is answered as JSON null, which recordOf later turns into none
// because it is not an object.
QCoro::Task<json::value> locationData(qint64 locationId) {
    const std::optional<LocationDetail> detail = co_await getLocation(locationId);
    co_return detail ? json::value(detail->raw()) : json::value(nullptr);
}

QCoro::Task<json::value> terminalsData() {
    co_return json::value((co_await getTerminals()).raw());
}

QCoro::Task<json::value> reservedData(qint64 locationId) {
    co_return json::value((co_await reservedOfflineStock(locationId)).toJson());
}

template <typename R> std::vector<R> listOf(const QueryObserver* q) {
    return recordsOf<R>(q->data());
}

// Takes only a JSON object; no data yet, or an answer of another kind, gives none instead of a
// record built on nothing.
template <typename R> std::optional<R> recordOf(const QueryObserver* q) {
    const json::value* v = q->data();
    return v && v->is_object() ? std::optional<R>(R(*v)) : std::nullopt;
}

} // namespace

PosReference::PosReference(qint64 locationId, QObject* parent) : QObject(parent) {
    m_overQuery = observe({"allow-overselling"}, oversellingData, kReferenceStaleMs);
    m_cfQuery = observe({"cf-default"}, cfDefaultData, kReferenceStaleMs);
    m_usersQuery = observe({"users"}, usersData, kReferenceStaleMs);
    m_groupsQuery = observe({"price-groups"}, priceGroupsData, kReferenceStaleMs);
    m_categoriesQuery = observe({"categories"}, categoriesData, kReferenceStaleMs);
    m_brandsQuery = observe({"brands"}, brandsData, kReferenceStaleMs);
    // The id is part of the key, so each location has its own cache entry, and it is captured by
    // value because the fetcher can run after the constructor has returned.
    m_locationQuery = observe(
        {"location", locationId}, [locationId] { return locationData(locationId); }, kReferenceStaleMs);
    m_terminalsQuery = observe({"terminals"}, terminalsData, kTerminalsStaleMs);
    // Read before connecting: with the default of false, the first signal on a server that was
    // online all along would look like a return.
    m_serverOnline = useConnectivity().server() == ServerState::Online;
    connect(&useConnectivity(), &ConnectivityStore::changed, this, &PosReference::onServerState);
    // Comes after the last observe because rebuild reads all eight observer pointers, which have
    // no default value.
    rebuild();
}

// An observer missing from this list would not be read again when the server returns.
std::vector<QueryObserver*> PosReference::queries() const {
    return {m_overQuery,       m_cfQuery,     m_usersQuery,    m_groupsQuery,
            m_categoriesQuery, m_brandsQuery, m_locationQuery, m_terminalsQuery};
}

// The server is back: what failed to load while it was away is read now. A list that has data
// keeps it until it goes stale as usual.
void PosReference::onServerState() {
    const bool online = useConnectivity().server() == ServerState::Online;
    const bool cameBack = online && !m_serverOnline;
    // Stored before the early return so that going offline is remembered too; without that, the
    // next return would not be noticed.
    m_serverOnline = online;
    if (!cameBack)
        return;
    for (QueryObserver* q : queries())
        if (!q->data() && !q->isFetching())
            q->refetch();
}

QueryObserver* PosReference::observe(QueryKey key, QueryFn fetcher, qint64 staleMs) {
    QueryOptions options;
    options.staleTime = staleMs;
    QueryObserver* q = useQuery(this, std::move(key), std::move(fetcher), options);
    connect(q, &QueryObserver::changed, this, &PosReference::rebuild);
    return q;
}

// The lists are replaced even when their content is the same, so pointers to their elements do not
// outlive a change, and listeners must compare if they want to skip unchanged data.
void PosReference::rebuild() {
    // Parsed once per change, not on every paint.
    const json::value* over = m_overQuery->data();
    // Anything but a JSON boolean counts as unknown, not as false.
    m_overselling = over && over->is_bool() ? std::optional<bool>(over->get_bool()) : std::nullopt;
    m_defaultCustomers = listOf<Contact>(m_cfQuery);
    m_users = listOf<ErpUser>(m_usersQuery);
    m_priceGroups = listOf<PriceGroup>(m_groupsQuery);
    m_categories = listOf<Category>(m_categoriesQuery);
    m_brands = listOf<Brand>(m_brandsQuery);
    m_location = recordOf<LocationDetail>(m_locationQuery);
    m_terminals = recordOf<TerminalList>(m_terminalsQuery);
    Q_EMIT changed();
}

// Asks for a read at once, although the list may count as fresh for up to 30 minutes. The new
// records reach m_categories through the observer's signal and rebuild, not here.
QCoro::Task<> PosReference::reloadCategories() {
    co_await m_categoriesQuery->refetchAsync();
}

QCoro::Task<> PosReference::reloadBrands() {
    co_await m_brandsQuery->refetchAsync();
}

QCoro::Task<ReservedQuantities> reservedStockThroughCache(qint64 locationId) {
    QueryOptions options;
    // The same count can stand for other sales, as when one is sent and another queued, so an
    // earlier answer under this key is not taken as fresh.
    options.staleTime = 0;
    options.retry = 0; // the outbox is local: a second read would fail the same way
    // When the outbox goes from 2 to 3 pending sales the key changes with it, and the answer kept
    // for 2 is no longer looked up.
    const QueryKey key{"reserved-stock", locationId, useSync().pending()};
    const json::value data = co_await queryClient().fetchQuery(
        key, [locationId] { return reservedData(locationId); }, options);
    co_return ReservedQuantities::fromJson(data);
}

} // namespace vdr
