/*
 * Runs a query that saves its successful answers on the device and falls back to the saved one
 * when the server cannot be reached. bind() first finds out whose data is wanted through
 * sessionOwner(), then builds the cache key and hands fetchOrSnapshot() to the inner QueryObserver
 * as its fetcher. Each answer is wrapped with its origin and time, and data(), fromCache() and
 * savedAt() unwrap it again. Until bind() has set the query, the object reports itself as loading.
 */
#include "hooks/use_offline_query.h"

#include "lib/api.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/offline_db.h"
#include "lib/secure_store.h"

namespace vdr {

namespace {

json::value answer(json::value data, bool fromCache, qint64 savedAt) {
    json::object o;
    o["data"] = std::move(data);
    o["fromCache"] = fromCache;
    o["savedAt"] = savedAt;
    return o;
}

} // namespace

QCoro::Task<SnapshotOwner> sessionOwner(bool perUser) {
    SnapshotOwner owner;
    owner.server = co_await api().base();
    // The session's own; before the session is known, what it was stored with.
    const AuthStore& auth = useAuth();
    // An authenticated session answers from memory; in any other state the tenant and user come
    // from the secure store, so an owner can be named before sign-in is confirmed. owner.user
    // stays unset unless perUser is true and an id is found.
    if (auth.status() == AuthStatus::Authenticated) {
        owner.tenant = auth.state().tenant;
        if (perUser && auth.state().user)
            owner.user = auth.state().user->userId();
        co_return owner;
    }
    owner.tenant = co_await secureStore().read(settings::tenant);
    if (perUser) {
        const json::value user = co_await secureStore().get(STORE_KEYS.user);
        if (const auto id = numericId(member(user, "id")))
            owner.user = qint64(*id);
    }
    co_return owner;
}

QCoro::Task<json::value> OfflineQuery::fetchOrSnapshot(QString scope, SnapshotOwner owner, QueryFn fetcher) {
    json::value data;
    std::exception_ptr failure;
    bool offline = false;
    try {
        data = co_await fetcher();
    } catch (const OfflineError&) {
        // The exception is kept for later because co_await is not allowed inside a catch handler,
        // and the snapshot read has to be awaited.
        failure = std::current_exception();
        offline = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_await offlineDb().cache(scope, owner, data);
        co_return answer(std::move(data), false, clock::nowMs());
    }
    if (!offline)
        std::rethrow_exception(failure);
    auto snapshot = co_await offlineDb().read(scope, owner);
    // With no snapshot the caller gets the original OfflineError, the same error as if no fallback
    // had been tried.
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
      m_client(&client), m_query(new QueryObserver(client, this)) {
    connect(m_query, &QueryObserver::changed, this, &OfflineQuery::changed);
    bind();
}

QCoro::Task<> OfflineQuery::bind() {
    QPointer<OfflineQuery> self(this);
    SnapshotOwner owner;
    try {
        owner = co_await sessionOwner(m_options.perUser);
    } catch (...) {
        // Unreadable settings: the key still names no other server's or user's data.
        logFailure(QStringLiteral("cache"), QStringLiteral("No se pudo leer el inquilino de la sesión"),
                   std::current_exception());
    }
    // The owner of this object may have destroyed it during the wait, so no member may be touched
    // before this check.
    if (!self)
        co_return;
    // Knowing the server lets the last run's figures of this server paint at once.
    if (m_client)
        m_client->useServer(owner.server);
    // A missing tenant is written as null rather than left out, so the server stays the third
    // element. Per-user keys gain a fourth element and therefore differ from the shared key of the
    // same scope.
    QueryKey key{toJson(m_scope), owner.tenant ? toJson(*owner.tenant) : json::value(nullptr),
                 toJson(owner.server)};
    if (m_options.perUser)
        key.push_back(owner.user ? json::value(*owner.user) : json::value(nullptr));
    QueryOptions options;
    options.retry = 0;
    options.enabled = m_options.enabled;
    options.revalidateRestored = true;
    // Everything is captured by value and fetchOrSnapshot() is static, so a fetch already running
    // does not depend on this object staying alive.
    QueryFn fetcher = [scope = m_scope, owner, inner = m_fetcher] {
        return fetchOrSnapshot(scope, owner, inner);
    };
    // Cleared before setQuery(), which emits changed() at once; a listener that calls isLoading()
    // then must get the query's own state.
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
    // Data of the last run is shown as saved data until an answer of this run confirms it.
    return (flag && flag->is_bool() && flag->get_bool()) || m_query->isRestored();
}

std::optional<qint64> OfflineQuery::savedAt() const {
    const json::value* d = m_query->data();
    const auto at = d ? numericId(member(*d, "savedAt")) : std::nullopt;
    return at ? std::optional<qint64>(qint64(*at)) : std::nullopt;
}

void OfflineQuery::setEnabled(bool enabled) {
    // Also stored here because bind() may still be waiting: it copies m_options.enabled into the
    // query's options and would otherwise undo a change made meanwhile.
    m_options.enabled = enabled;
    m_query->setEnabled(enabled);
}

OfflineQuery* useOfflineQuery(QObject* parent, QString scope, QueryFn fetcher, OfflineQueryOptions options) {
    return new OfflineQuery(std::move(scope), std::move(fetcher), options, parent);
}

} // namespace vdr
