#include "lib/query/query_client.h"

#include "lib/api.h"
#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/runtime.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <vector>

namespace vdr {

// One fetch in flight: every caller that asks for the key meanwhile waits for the same outcome.
struct QueryClient::InFlight {
    bool finished = false;
    // Invalidated while in flight: its answer may predate the change that invalidated it (a write
    // that just committed), so it is shown but stays stale and is fetched once more.
    bool invalidatedDuring = false;
    json::value result;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        finished = true;
        auto ready = std::move(waiters);
        waiters.clear();
        for (auto h : ready)
            h.resume();
    }
};

namespace {

struct FlightAwaiter {
    std::shared_ptr<QueryClient::InFlight>& flight;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

} // namespace

namespace {

QCoro::Task<QString> sessionTenant(ApiClient* client) {
    const ApiSession session = co_await client->currentSession();
    co_return session.tenant.value_or(QString());
}

} // namespace

QueryClient::QueryClient(Runtime& runtime) {
    m_serverSource = [&runtime] {
        return runtime.get<ApiClient>().base();
    };
    m_tenantSource = [&runtime] {
        return sessionTenant(&runtime.get<ApiClient>());
    };
}

QueryClient::QueryClient(QueryDefaults defaults) : m_defaults(defaults) {
}

QueryClient::~QueryClient() = default;

std::string QueryClient::hashKey(const QueryKey& key) {
    return toJsonText(key);
}

bool QueryClient::matches(const QueryKey& key, const QueryKey& prefix) {
    if (prefix.size() > key.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), key.begin());
}

const QueryState* QueryClient::state(const QueryKey& key) const {
    auto it = m_entries.find(hashKey(key));
    return it == m_entries.end() ? nullptr : &it->second.state;
}

std::optional<json::value> QueryClient::getQueryData(const QueryKey& key) const {
    const QueryState* s = state(key);
    return s ? s->data : std::nullopt;
}

QueryClient::Entry& QueryClient::entry(const QueryKey& key) {
    std::string hash = hashKey(key);
    auto it = m_entries.find(hash);
    if (it != m_entries.end())
        return it->second;
    Entry& e = m_entries[std::move(hash)];
    e.key = key;
    scheduleGc(e); // nobody shows it yet
    return e;
}

QCoro::Task<QString> QueryClient::serverOf(ServerSource source) {
    if (!source)
        co_return QString();
    try {
        co_return co_await source();
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> QueryClient::currentServer() const {
    return serverOf(m_serverSource);
}

void QueryClient::putData(const QueryKey& key, json::value data, std::optional<qint64> dataTime,
                          std::optional<QString> server, bool restored) {
    Entry& e = entry(key);
    const qint64 now = clock::nowMs();
    e.state.data = std::move(data);
    e.state.status = QueryStatus::Success;
    e.state.error = nullptr;
    e.state.dataUpdatedAt = now;
    e.state.freshSince = clock::monotonicMs();
    e.state.dataTime = dataTime.value_or(now);
    // A copy dated in the future was saved before the clock was set back: how old it really is
    // cannot be told, so it is shown but fetched again.
    e.state.invalidated = restored && e.state.dataTime > now;
    e.state.restored = restored;
    if (server)
        e.state.server = std::move(*server);
    Q_EMIT changed(json::value(e.key));
}

void QueryClient::setQueryData(const QueryKey& key, json::value data, std::optional<qint64> dataTime,
                               std::optional<QString> server) {
    putData(key, std::move(data), dataTime, std::move(server), false);
    if (m_tenant)
        entry(key).state.tenant = *m_tenant;
    if (m_user)
        entry(key).state.user = *m_user;
}

void QueryClient::restoreQueryData(const QueryKey& key, json::value data, qint64 dataTime, QString server,
                                   QString tenant, QString user) {
    if (!acceptsTenant(tenant) || !acceptsUser(key, user))
        return;
    m_held.push_back(
        Held{key, std::move(data), dataTime, std::move(server), std::move(tenant), std::move(user)});
    if (!m_server.isEmpty())
        releaseHeld(m_server);
}

void QueryClient::useServer(const QString& server) {
    forgetOtherServers(server);
    if (!server.isEmpty())
        releaseHeld(server);
}

void QueryClient::releaseHeld(const QString& server) {
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    for (Held& h : held) {
        // Live data of this run wins over the copy of the last one.
        const QueryState* existing = state(h.key);
        if (h.server == server && !(existing && existing->data)) {
            const QString tenant = h.tenant;
            const QString user = h.user;
            putData(h.key, std::move(h.data), h.dataTime, std::move(h.server), true);
            entry(h.key).state.tenant = tenant;
            entry(h.key).state.user = user;
        }
    }
}

void QueryClient::useTenant(const QString& tenant) {
    m_tenant = tenant;
    std::erase_if(m_held, [&](const Held& h) { return h.tenant != tenant; });
    dropEntriesIf([&](const Entry& e) { return e.state.tenant != tenant; });
}

void QueryClient::dropEntriesIf(const std::function<bool(const Entry&)>& drop) {
    std::vector<json::value> removed;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // A fetch still running for the last session or user is dropped with its entry: its
        // answer finds no entry to land in.
        if (drop(it->second)) {
            removed.emplace_back(it->second.key);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const json::value& key : removed)
        Q_EMIT changed(key);
}

namespace {

// What the sale screen needs to keep selling offline, and nothing a permission narrows.
constexpr std::string_view kSharedScopes[] = {
    "catalog",           "product",    "taxes",        "units",     "payment-methods", "location",
    "allow-overselling", "cf-default", "price-groups", "terminals", "categories",      "brands",
    "reserved-stock"};

} // namespace

bool QueryClient::isSharedScope(const QueryKey& key) {
    if (key.empty() || !key[0].is_string())
        return false;
    const std::string_view scope = key[0].get_string();
    return std::find(std::begin(kSharedScopes), std::end(kSharedScopes), scope) != std::end(kSharedScopes);
}

void QueryClient::useUser(const QString& user) {
    m_user = user;
    std::erase_if(m_held, [&](const Held& h) { return !acceptsUser(h.key, h.user); });
    dropEntriesIf([&](const Entry& e) { return !acceptsUser(e.key, e.state.user); });
}

void markPaymentChanges(QueryClient& cache) {
    for (const char* scope : {"ageing", "sells", "sell-by-id", "contact-tx", "tx-payment", "purchases",
                              "dashboard-mgr", "dashboard-op"})
        cache.invalidate(QueryKey{scope});
}

bool QueryClient::isStale(const QueryKey& key, std::optional<qint64> staleTime) const {
    const QueryState* s = state(key);
    if (!s || !s->data || s->invalidated)
        return true;
    // The monotonic clock: a wall clock set back would keep old data fresh for as long as it went back.
    return clock::monotonicMs() - s->freshSince >= staleTime.value_or(m_defaults.staleTime);
}

void QueryClient::scheduleGc(Entry& e) {
    const quint64 generation = ++e.gcGeneration;
    if (e.observers > 0 || e.inflight)
        return;
    const std::string hash = hashKey(e.key);
    const qint64 delay = std::max<qint64>(0, gcTimeOf(e));
    auto collect = [this, hash, generation] {
        auto it = m_entries.find(hash);
        if (it == m_entries.end() || it->second.gcGeneration != generation || it->second.observers > 0 ||
            it->second.inflight)
            return;
        const json::value key(it->second.key);
        m_entries.erase(it);
        Q_EMIT changed(key);
    };
    // Timers cannot wait longer than an int of milliseconds; a longer retention is "for the run".
    if (delay <= std::numeric_limits<int>::max())
        QTimer::singleShot(std::chrono::milliseconds(delay), this, collect);
}

void QueryClient::attach(const QueryKey& key, QueryFn fn, const QueryOptions& options) {
    Entry& e = entry(key);
    ++e.observers;
    ++e.gcGeneration; // cancels a pending collection
    if (fn)
        e.fn = std::move(fn);
    if (options.gcTime)
        e.gcTime = std::max(e.gcTime.value_or(0), *options.gcTime);
    if (options.retry)
        e.retry = options.retry;
}

void QueryClient::detach(const QueryKey& key) {
    auto it = m_entries.find(hashKey(key));
    if (it == m_entries.end())
        return;
    Entry& e = it->second;
    e.observers = std::max(0, e.observers - 1);
    if (e.observers == 0)
        scheduleGc(e);
}

int QueryClient::observerCount(const QueryKey& key) const {
    auto it = m_entries.find(hashKey(key));
    return it == m_entries.end() ? 0 : it->second.observers;
}

std::shared_ptr<QueryClient::InFlight> QueryClient::startFetch(Entry& e, QueryFn fn) {
    auto flight = std::make_shared<InFlight>();
    e.inflight = flight;
    e.state.isFetching = true;
    if (fn)
        e.fn = fn;
    else
        fn = e.fn;
    Q_EMIT changed(json::value(e.key));
    runFetch(this, hashKey(e.key), std::move(fn), e.retry.value_or(m_defaults.retry), m_defaults.retryDelayMs,
             flight);
    return flight;
}

QCoro::Task<> QueryClient::runFetch(QueryClient* client, std::string hash, QueryFn fn, int retries,
                                    int delayMs, std::shared_ptr<InFlight> flight) {
    QPointer<QueryClient> self(client);
    json::value result;
    std::exception_ptr error;
    // The origin and the business asked, so the entry (and its persisted copy) says which server
    // answered and for whom.
    TenantSource tenantSource = client->m_tenantSource;
    const QString server = co_await serverOf(client->m_serverSource);
    if (self)
        self->useServer(server);
    const QString tenant = co_await serverOf(std::move(tenantSource));
    // Who asked: set before the request leaves, so a sign-out while it runs drops its answer.
    const QString user = self ? self->m_user.value_or(QString()) : QString();
    for (int attempt = 0;; ++attempt) {
        error = nullptr;
        try {
            if (!fn)
                throw std::logic_error("consulta sin función de carga");
            result = co_await fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (!error || attempt >= retries || !self)
            break;
        const int wait = int(std::min<qint64>(qint64(delayMs) << std::min(attempt, 5), 30000));
        co_await QCoro::sleepFor(std::chrono::milliseconds(wait));
    }

    if (self) {
        auto it = self->m_entries.find(hash);
        // A removed or replaced entry does not take this outcome.
        // Nor does an answer for a business whose session has ended.
        if (it != self->m_entries.end() && it->second.inflight == flight &&
            (!self->acceptsTenant(tenant) || !self->acceptsUser(it->second.key, user))) {
            const json::value key(it->second.key);
            self->m_entries.erase(it);
            Q_EMIT self->changed(key);
        } else if (it != self->m_entries.end() && it->second.inflight == flight) {
            Entry& e = it->second;
            const qint64 now = clock::nowMs();
            e.inflight.reset();
            e.state.isFetching = false;
            if (error) {
                e.state.status = QueryStatus::Error;
                e.state.error = error;
                e.state.errorUpdatedAt = now;
            } else {
                e.state.status = QueryStatus::Success;
                e.state.data = result;
                e.state.error = nullptr;
                e.state.dataUpdatedAt = now;
                e.state.freshSince = clock::monotonicMs();
                e.state.dataTime = now;
                e.state.invalidated = flight->invalidatedDuring;
                e.state.restored = false;
                e.state.server = server;
                e.state.tenant = tenant;
                e.state.user = user;
            }
            const json::value key(e.key);
            if (e.observers == 0)
                self->scheduleGc(e);
            const bool again = flight->invalidatedDuring && e.observers > 0 && e.fn;
            Q_EMIT self->changed(key);
            if (again) {
                auto still = self->m_entries.find(hash);
                if (still != self->m_entries.end() && !still->second.inflight)
                    self->startFetch(still->second, {});
            }
        }
    }
    flight->result = std::move(result);
    flight->error = error;
    flight->finish();
}

// The environment was switched: what another server answered must never pass for this one's.
void QueryClient::forgetOtherServers(const QString& server) {
    if (server.isEmpty() || server == m_server)
        return;
    m_server = server;
    std::vector<json::value> removed;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const QueryState& s = it->second.state;
        if (!s.server.isEmpty() && s.server != server && !it->second.inflight) {
            removed.emplace_back(it->second.key);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const json::value& key : removed)
        Q_EMIT changed(key);
}

bool FlightAwaiter::await_ready() const noexcept {
    return flight->finished;
}
void FlightAwaiter::await_suspend(std::coroutine_handle<> h) {
    flight->waiters.push_back(h);
}

QCoro::Task<json::value> QueryClient::awaitFlight(std::shared_ptr<InFlight> flight) {
    co_await FlightAwaiter{flight};
    if (flight->error)
        std::rethrow_exception(flight->error);
    // A copy for each waiter (QCoro 0.8 would move from the shared result).
    co_return json::value(flight->result);
}

QCoro::Task<json::value> QueryClient::fetchQuery(QueryKey key, QueryFn fn, QueryOptions options) {
    Entry& e = entry(key);
    if (options.gcTime)
        e.gcTime = std::max(e.gcTime.value_or(0), *options.gcTime);
    if (options.retry)
        e.retry = options.retry;
    // The flight holds the outcome even if the entry is gone by the time it lands.
    std::shared_ptr<InFlight> flight = e.inflight ? e.inflight : startFetch(e, std::move(fn));
    co_return co_await awaitFlight(std::move(flight));
}

QCoro::Task<json::value> QueryClient::ensureQueryData(QueryKey key, QueryFn fn, QueryOptions options) {
    if (!isStale(key, options.staleTime))
        co_return json::value(*state(key)->data); // a copy, not the cache's own
    co_return co_await fetchQuery(std::move(key), std::move(fn), std::move(options));
}

void QueryClient::invalidate(const QueryKey& prefix) {
    std::vector<std::string> refetch;
    std::vector<json::value> touched;
    for (auto& [hash, e] : m_entries) {
        if (!matches(e.key, prefix))
            continue;
        e.state.invalidated = true;
        if (e.inflight)
            e.inflight->invalidatedDuring = true;
        touched.emplace_back(e.key);
        if (e.observers > 0 && e.fn && !e.inflight)
            refetch.push_back(hash);
    }
    for (const std::string& hash : refetch) {
        auto it = m_entries.find(hash);
        if (it != m_entries.end() && !it->second.inflight)
            startFetch(it->second, {});
    }
    for (const json::value& key : touched)
        Q_EMIT changed(key);
}

void QueryClient::remove(const QueryKey& prefix) {
    std::vector<json::value> removed;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (matches(it->second.key, prefix)) {
            removed.emplace_back(it->second.key);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const json::value& key : removed)
        Q_EMIT changed(key);
}

void QueryClient::forEach(const std::function<void(const QueryKey&, const QueryState&)>& visit) const {
    for (const auto& [hash, e] : m_entries)
        visit(e.key, e.state);
}

QueryClient& queryClient() {
    return Runtime::current().get<QueryClient>();
}

} // namespace vdr
