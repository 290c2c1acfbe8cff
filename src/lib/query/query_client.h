#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vdr {

class Runtime;

// A query's key: its first element is the scope (e.g. ["catalog", 3, "demo"]).
using QueryKey = boost::json::array;
using QueryFn = std::function<QCoro::Task<boost::json::value>()>;
// The ERP origin in use, which every fetched entry is tagged with.
using ServerSource = std::function<QCoro::Task<QString>()>;
// The business (tenant) of the session in use, which every fetched entry is tagged with too.
using TenantSource = std::function<QCoro::Task<QString>()>;

// What every query inherits unless it says otherwise.
struct QueryDefaults {
    qint64 staleTime = 300000; // data fresh for 5 minutes
    qint64 gcTime = 3600000;   // unobserved data kept for 60 minutes
    int retry = 1;             // one retry after a failure
    int retryDelayMs = 1000;   // before the first retry; doubled for each further one
    bool refetchOnWindowFocus = false;
};

struct QueryOptions {
    std::optional<qint64> staleTime;
    std::optional<qint64> gcTime;
    std::optional<int> retry;
    bool enabled = true;
    std::optional<int> refetchIntervalMs; // observers refetch on this period while bound
    // Data restored from the last run is shown at once but fetched again as if stale.
    bool revalidateRestored = false;
};

enum class QueryStatus { Pending, Success, Error };

struct QueryState {
    QueryStatus status = QueryStatus::Pending;
    std::optional<boost::json::value> data; // kept through a failed refetch
    qint64 dataUpdatedAt = 0;               // when the data was fetched or restored (wall clock)
    qint64 freshSince = 0;                  // the same on the monotonic clock: freshness is measured on it
    qint64 dataTime = 0;                    // when the data was obtained from the server (persisted)
    std::exception_ptr error;
    qint64 errorUpdatedAt = 0;
    bool isFetching = false;
    bool invalidated = false;
    QString server;        // the origin the data came from; empty when not known
    QString tenant;        // the business whose session fetched it; empty when none
    QString user;          // the user whose session fetched it; empty when none
    bool restored = false; // restored from the last run, and no answer of this run has replaced it
};

// The query cache every screen shares: entries keyed by a JSON array, with a fresh period, a
// retention period for entries no screen shows, retries, de-duplication of fetches in flight,
// invalidation by key prefix and a change signal.
class QueryClient : public QObject {
    Q_OBJECT
public:
    explicit QueryClient(Runtime& runtime); // tags entries with the ERP client's origin
    explicit QueryClient(QueryDefaults defaults = {});
    ~QueryClient() override;

    void setServerSource(ServerSource source) { m_serverSource = std::move(source); }
    void setTenantSource(TenantSource source) { m_tenantSource = std::move(source); }
    // The origin in use now; empty when there is no source or it fails.
    QCoro::Task<QString> currentServer() const;

    QueryDefaults& defaults() { return m_defaults; }
    const QueryDefaults& defaults() const { return m_defaults; }

    static std::string hashKey(const QueryKey& key);
    // Whether `key` starts with the elements of `prefix`.
    static bool matches(const QueryKey& key, const QueryKey& prefix);

    // The entry's state, or null when there is none.
    const QueryState* state(const QueryKey& key) const;
    std::optional<boost::json::value> getQueryData(const QueryKey& key) const;
    // Puts data in as a successful result. `dataTime` is when the data was obtained (now when
    // not given); the entry counts as fresh from now. `server` is where it came from (when not
    // given, the entry keeps the origin it had).
    void setQueryData(const QueryKey& key, boost::json::value data, std::optional<qint64> dataTime = {},
                      std::optional<QString> server = {});
    // Data of the last run, which `server` answered. It is held out of sight until the server in
    // use is known (useServer): then it is put in when it is that server's and the key has no
    // data yet, fresh from then but marked restored until a fetch of this run answers for it.
    void restoreQueryData(const QueryKey& key, boost::json::value data, qint64 dataTime, QString server,
                          QString tenant = {}, QString user = {});
    std::size_t heldRestored() const { return m_held.size(); }

    // The server in use is now known (a fetch asked it, or a screen did). Entries another server
    // answered are dropped, since the environment was switched, and the held data of the last
    // run that this server answered comes in.
    void useServer(const QString& server);

    // A session of `tenant` begins (a sign-in, or the stored session at start): entries and held
    // data of another business, or of none, are dropped, and from then on only that business's
    // data comes in. One shop's lists and figures must never be shown to another.
    void useTenant(const QString& tenant);
    std::optional<QString> tenant() const { return m_tenant; }

    // `user` is signed in now (empty: nobody is). Everything that depends on who asks (lists,
    // accounts, figures) and was fetched for someone else is dropped, live and held alike: the
    // server gives each user only what their permissions allow, and the cache must not widen
    // that. What every user of the business and branch shares (shared scopes) stays.
    void useUser(const QString& user);
    std::optional<QString> user() const { return m_user; }
    // Scopes whose data is the same for every user of the business and branch: the catalog,
    // tax rates, units, payment methods and the branch's sale settings.
    static bool isSharedScope(const QueryKey& key);

    // Fetches now, or joins the fetch already in flight for the key; stores the outcome and
    // answers the data (or throws the last error).
    QCoro::Task<boost::json::value> fetchQuery(QueryKey key, QueryFn fn, QueryOptions options = {});
    // The cached data while it is fresh; otherwise as fetchQuery.
    QCoro::Task<boost::json::value> ensureQueryData(QueryKey key, QueryFn fn, QueryOptions options = {});

    bool isStale(const QueryKey& key, std::optional<qint64> staleTime = {}) const;
    // Marks every entry under `prefix` stale; entries a screen shows are fetched again at once.
    void invalidate(const QueryKey& prefix);
    // Drops every entry under `prefix` (an empty prefix drops all).
    void remove(const QueryKey& prefix);

    // Every entry, in no particular order.
    void forEach(const std::function<void(const QueryKey&, const QueryState&)>& visit) const;
    std::size_t size() const { return m_entries.size(); }

    // Observers (screens) keep an entry alive and let invalidate() refetch it.
    void attach(const QueryKey& key, QueryFn fn, const QueryOptions& options);
    void detach(const QueryKey& key);
    int observerCount(const QueryKey& key) const;

    struct InFlight; // a fetch in flight (implementation detail)

Q_SIGNALS:
    // Any change of an entry: data, error, fetching state, invalidation, removal.
    void changed(const boost::json::value& key);

private:
    struct Entry {
        QueryKey key;
        QueryState state;
        std::shared_ptr<InFlight> inflight;
        QueryFn fn;
        std::optional<qint64> gcTime;
        std::optional<int> retry;
        int observers = 0;
        quint64 gcGeneration = 0;
    };

    Entry& entry(const QueryKey& key);
    void putData(const QueryKey& key, boost::json::value data, std::optional<qint64> dataTime,
                 std::optional<QString> server, bool restored);
    void releaseHeld(const QString& server);
    void dropEntriesIf(const std::function<bool(const Entry&)>& drop);
    void scheduleGc(Entry& e);
    qint64 gcTimeOf(const Entry& e) const { return e.gcTime.value_or(m_defaults.gcTime); }
    std::shared_ptr<InFlight> startFetch(Entry& e, QueryFn fn);
    void forgetOtherServers(const QString& server);
    static QCoro::Task<> runFetch(QueryClient* client, std::string hash, QueryFn fn, int retries, int delayMs,
                                  std::shared_ptr<InFlight> flight);
    static QCoro::Task<QString> serverOf(ServerSource source);
    bool acceptsTenant(const QString& tenant) const { return !m_tenant || *m_tenant == tenant; }
    bool acceptsUser(const QueryKey& key, const QString& user) const {
        return !m_user || *m_user == user || isSharedScope(key);
    }
    static QCoro::Task<boost::json::value> awaitFlight(std::shared_ptr<InFlight> flight);

    QueryDefaults m_defaults;
    ServerSource m_serverSource;
    TenantSource m_tenantSource;
    std::optional<QString> m_tenant; // the session's business, once a session began
    std::optional<QString> m_user;   // the signed-in user, once known ("" after a sign-out)
    QString m_server;                // the origin in use, once known
    struct Held {
        QueryKey key;
        boost::json::value data;
        qint64 dataTime = 0;
        QString server;
        QString tenant;
        QString user;
    };
    std::vector<Held> m_held; // the last run's data, until the server in use is known
    std::unordered_map<std::string, Entry> m_entries;
};

QueryClient& queryClient();

// A payment reached the server (at once, or later from the outbox): every list and figure it
// changes is marked stale, so the screens that show them read again instead of waiting out their
// fresh period — the ageing, the sales, the contacts' accounts, a transaction's balance, the
// purchases and the dashboard.
void markPaymentChanges(QueryClient& cache);

} // namespace vdr
