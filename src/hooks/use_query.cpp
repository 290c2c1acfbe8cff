/*
 * Connects one screen to one entry of the shared QueryClient cache. setQuery() releases the old
 * entry, attaches to the new one and fetches if needed; after that the getters read the entry's
 * state directly, so no result is stored here. Fetches run detached, and their outcome comes back
 * through the client's changed signal, which onClientChanged() filters by key hash and passes on.
 * Each attach made by bind() is paired with a detach in unbind(), which the destructor also calls.
 */
#include "hooks/use_query.h"

#include "lib/json_util.h"

#include <QTimer>

namespace vdr {

namespace {

// The arguments are taken by value because callers drop the returned task and the coroutine may
// outlive the observer that started it.
QCoro::Task<> fetchQuietly(QPointer<QueryClient> client, QueryKey key, QueryFn fn, QueryOptions options) {
    if (!client)
        co_return;
    try {
        co_await client->fetchQuery(std::move(key), std::move(fn), std::move(options));
    } catch (...) {
        // The outcome is in the entry's state; observers read it from there.
    }
}

} // namespace

QueryObserver::QueryObserver(QObject* parent) : QueryObserver(queryClient(), parent) {
}

QueryObserver::QueryObserver(QueryClient& client, QObject* parent) : QObject(parent), m_client(&client) {
    connect(&client, &QueryClient::changed, this, &QueryObserver::onClientChanged);
}

QueryObserver::~QueryObserver() {
    unbind();
}

void QueryObserver::setQuery(QueryKey key, QueryFn fetcher, QueryOptions options) {
    // Must come before m_key changes, since unbind() detaches whatever key is stored at that
    // moment.
    unbind();
    m_key = std::move(key);
    m_hash = QueryClient::hashKey(m_key);
    m_hasKey = true;
    m_fetcher = std::move(fetcher);
    m_options = std::move(options);
    bind();
    Q_EMIT changed();
}

void QueryObserver::setKey(QueryKey key) {
    if (m_hasKey && QueryClient::hashKey(key) == m_hash)
        return;
    setQuery(std::move(key), m_fetcher, m_options);
}

void QueryObserver::setFetcher(QueryFn fetcher) {
    m_fetcher = std::move(fetcher);
    fetchIfNeeded();
}

void QueryObserver::setOptions(QueryOptions options) {
    const bool wasEnabled = m_options.enabled;
    m_options = std::move(options);
    updateInterval();
    // Only the change from disabled to enabled can start a fetch here; a shorter staleTime alone
    // takes effect at the next check.
    if (!wasEnabled && m_options.enabled)
        fetchIfNeeded();
}

void QueryObserver::setEnabled(bool enabled) {
    if (m_options.enabled == enabled)
        return;
    QueryOptions options = m_options;
    options.enabled = enabled;
    setOptions(std::move(options));
}

void QueryObserver::bind() {
    if (!m_client || !m_hasKey || m_bound)
        return;
    m_client->attach(m_key, m_fetcher, m_options);
    // Set before the two calls below, because both do nothing for an observer that is not bound.
    m_bound = true;
    updateInterval();
    fetchIfNeeded();
}

void QueryObserver::unbind() {
    if (m_interval)
        m_interval->stop();
    if (!m_bound)
        return;
    // Cleared before detach(), so that a change announced during that call cannot make
    // onClientChanged() attach the entry again.
    m_bound = false;
    if (m_client)
        m_client->detach(m_key);
}

void QueryObserver::updateInterval() {
    const bool wanted =
        m_bound && m_options.enabled && m_options.refetchIntervalMs && *m_options.refetchIntervalMs > 0;
    if (!wanted) {
        if (m_interval)
            m_interval->stop();
        return;
    }
    if (!m_interval) {
        m_interval = new QTimer(this);
        connect(m_interval, &QTimer::timeout, this, &QueryObserver::refetch);
    }
    // Starting a running timer restarts it, so each call to setOptions() makes the next automatic
    // refetch wait a full interval.
    m_interval->start(*m_options.refetchIntervalMs);
}

void QueryObserver::fetchIfNeeded() {
    if (!m_client || !m_bound || !m_options.enabled || !m_fetcher)
        return;
    const QueryState* s = current();
    // A fetch already running, perhaps started by another observer of the same key, will announce
    // its result through changed().
    if (s && s->isFetching)
        return;
    // A failed query is tried again when a screen shows it anew.
    const bool needed = !s || !s->data || s->status == QueryStatus::Error ||
                        (m_options.revalidateRestored && s->restored) ||
                        m_client->isStale(m_key, m_options.staleTime);
    if (needed)
        fetchQuietly(m_client, m_key, m_fetcher, m_options);
}

// Unlike fetchIfNeeded(), this looks at neither freshness nor the enabled flag, so a manual
// refetch works on a disabled query too. The interval timer also lands here, but updateInterval()
// stops it while disabled.
void QueryObserver::refetch() {
    if (!m_client || !m_hasKey || !m_fetcher)
        return;
    fetchQuietly(m_client, m_key, m_fetcher, m_options);
}

QCoro::Task<> QueryObserver::refetchAsync() {
    if (!m_client || !m_hasKey || !m_fetcher)
        co_return;
    co_await fetchQuietly(m_client, m_key, m_fetcher, m_options);
}

const QueryState* QueryObserver::current() const {
    if (!m_client || !m_hasKey)
        return nullptr;
    return m_client->state(m_key);
}

QueryStatus QueryObserver::status() const {
    const QueryState* s = current();
    return s ? s->status : QueryStatus::Pending;
}

bool QueryObserver::isFetching() const {
    const QueryState* s = current();
    return s && s->isFetching;
}

const json::value* QueryObserver::data() const {
    const QueryState* s = current();
    return s && s->data ? &*s->data : nullptr;
}

std::exception_ptr QueryObserver::error() const {
    const QueryState* s = current();
    return s ? s->error : nullptr;
}

bool QueryObserver::isRestored() const {
    const QueryState* s = current();
    return s && s->data && s->restored;
}

qint64 QueryObserver::dataUpdatedAt() const {
    const QueryState* s = current();
    return s ? s->dataUpdatedAt : 0;
}

// Without a client there is no entry to judge, so the data counts as stale.
bool QueryObserver::isStale() const {
    return !m_client || m_client->isStale(m_key, m_options.staleTime);
}

void QueryObserver::onClientChanged(const json::value& key) {
    // The client announces changes for its other entries as well; comparing hashes picks out this
    // observer's own.
    if (!m_hasKey || !key.is_array() || QueryClient::hashKey(key.get_array()) != m_hash)
        return;
    // An entry dropped from under a bound observer (remove()) is fetched again, unless it went
    // with a user who signed out: nobody's data is read for a screen on its way out.
    const bool signedOut = m_client && m_client->user() && m_client->user()->isEmpty();
    if (m_bound && !current() && m_client && !signedOut) {
        // m_bound has stayed true while the entry vanished, so bind() would return early; the
        // attach is done directly instead.
        m_client->attach(m_key, m_fetcher, m_options);
        fetchIfNeeded();
    }
    Q_EMIT changed();
}

QueryObserver* useQuery(QObject* parent, QueryKey key, QueryFn fetcher, QueryOptions options) {
    auto* observer = new QueryObserver(parent);
    observer->setQuery(std::move(key), std::move(fetcher), std::move(options));
    return observer;
}

} // namespace vdr
