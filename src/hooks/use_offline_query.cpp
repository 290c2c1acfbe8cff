#include "hooks/use_offline_query.h"

#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/offline_db.h"
#include "lib/secure_store.h"

namespace vdr {

namespace {

TenantSource& tenantSource() {
    static TenantSource source;
    return source;
}

json::value answer(json::value data, bool fromCache, qint64 savedAt) {
    json::object o;
    o["data"] = std::move(data);
    o["fromCache"] = fromCache;
    o["savedAt"] = savedAt;
    return o;
}

} // namespace

QCoro::Task<std::optional<QString>> sessionTenant() {
    if (const TenantSource& source = tenantSource())
        co_return co_await source();
    // The session's tenant; before the session is known, the one it was stored with.
    const AuthStore& auth = useAuth();
    if (auth.status() == AuthStatus::Authenticated)
        co_return std::optional<QString>(auth.state().tenant);
    co_return co_await secureStore().read(settings::tenant);
}

void setTenantSource(TenantSource source) {
    tenantSource() = std::move(source);
}

QCoro::Task<json::value> OfflineQuery::fetchOrSnapshot(QString scope, std::optional<QString> tenant,
                                                       QueryFn fetcher) {
    json::value data;
    std::exception_ptr failure;
    bool offline = false;
    try {
        data = co_await fetcher();
    } catch (const OfflineError&) {
        failure = std::current_exception();
        offline = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_await offlineDb().cache(scope, tenant, data);
        co_return answer(std::move(data), false, clock::nowMs());
    }
    if (!offline)
        std::rethrow_exception(failure);
    auto snapshot = co_await offlineDb().read(scope, tenant);
    if (!snapshot)
        std::rethrow_exception(failure);
    co_return answer(std::move(snapshot->data), true, snapshot->savedAt);
}

OfflineQuery::OfflineQuery(QString scope, QueryFn fetcher, OfflineQueryOptions options, QObject* parent)
    : OfflineQuery(queryClient(), std::move(scope), std::move(fetcher), options, parent) {
}

OfflineQuery::OfflineQuery(QueryClient& client, QString scope, QueryFn fetcher, OfflineQueryOptions options,
                           QObject* parent)
    : QObject(parent), m_scope(std::move(scope)), m_fetcher(std::move(fetcher)), m_options(options),
      m_query(new QueryObserver(client, this)) {
    connect(m_query, &QueryObserver::changed, this, &OfflineQuery::changed);
    bind();
}

QCoro::Task<> OfflineQuery::bind() {
    QPointer<OfflineQuery> self(this);
    std::optional<QString> tenant;
    try {
        tenant = co_await sessionTenant();
    } catch (...) {
        // The data is still fetched, keyed as having no tenant.
        logFailure(QStringLiteral("cache"), QStringLiteral("No se pudo leer el inquilino de la sesión"),
                   std::current_exception());
    }
    if (!self)
        co_return;
    QueryKey key{json::string(m_scope.toStdString()),
                 tenant ? json::value(json::string(tenant->toStdString())) : json::value(nullptr)};
    QueryOptions options;
    options.retry = 0;
    options.enabled = m_options.enabled;
    QueryFn fetcher = [scope = m_scope, tenant, inner = m_fetcher] {
        return fetchOrSnapshot(scope, tenant, inner);
    };
    m_binding = false;
    m_query->setQuery(std::move(key), std::move(fetcher), options);
}

const json::value* OfflineQuery::data() const {
    const json::value* d = m_query->data();
    return d ? member(*d, "data") : nullptr;
}

bool OfflineQuery::isLoading() const {
    return m_binding || m_query->isLoading();
}

bool OfflineQuery::fromCache() const {
    const json::value* d = m_query->data();
    const json::value* flag = d ? member(*d, "fromCache") : nullptr;
    return flag && flag->is_bool() && flag->get_bool();
}

std::optional<qint64> OfflineQuery::savedAt() const {
    const json::value* d = m_query->data();
    const auto at = d ? numericId(member(*d, "savedAt")) : std::nullopt;
    return at ? std::optional<qint64>(qint64(*at)) : std::nullopt;
}

void OfflineQuery::setEnabled(bool enabled) {
    m_options.enabled = enabled;
    m_query->setEnabled(enabled);
}

OfflineQuery* useOfflineQuery(QObject* parent, QString scope, QueryFn fetcher, OfflineQueryOptions options) {
    return new OfflineQuery(std::move(scope), std::move(fetcher), options, parent);
}

} // namespace vdr
