#pragma once

#include "lib/query/query_client.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace vdr {

// How a screen reads one query of the shared cache. It shows what the cache already holds for the
// key at once (data restored from the last run, or fetched by another screen), fetches when there
// is nothing yet or it is no longer fresh, and emits changed() on every change of the entry, so
// the screen can paint data, a loading state, or an error with "Reintentar" (refetch()).
//
// Owned by the screen (a child QObject): binding keeps the entry alive in the cache; destroying
// the observer releases it.
class QueryObserver : public QObject {
    Q_OBJECT
public:
    explicit QueryObserver(QObject* parent = nullptr); // the app's queryClient()
    explicit QueryObserver(QueryClient& client, QObject* parent = nullptr);
    ~QueryObserver() override;

    // Binds to a query; fetches when enabled and the cache has nothing fresh for the key.
    void setQuery(QueryKey key, QueryFn fetcher, QueryOptions options = {});
    void setKey(QueryKey key);
    void setFetcher(QueryFn fetcher);
    void setOptions(QueryOptions options);
    void setEnabled(bool enabled);

    const QueryKey& key() const { return m_key; }
    bool isBound() const { return m_bound; }
    bool enabled() const { return m_options.enabled; }

    QueryStatus status() const;
    bool isPending() const { return status() == QueryStatus::Pending; }
    bool isSuccess() const { return status() == QueryStatus::Success; }
    bool isError() const { return status() == QueryStatus::Error; }
    bool isFetching() const;
    // The first load: nothing to show yet and a fetch running.
    bool isLoading() const { return isPending() && isFetching(); }
    // The data shown (kept through a failed refetch), or null.
    const boost::json::value* data() const;
    std::exception_ptr error() const;
    qint64 dataUpdatedAt() const;
    // The data shown came from the last run and no answer of this run has replaced it.
    bool isRestored() const;
    bool isStale() const;

    // Fetches again now (joins a fetch already running); the outcome arrives through changed().
    void refetch();
    // The same, for callers that want to wait for it. Never throws: the error is in error().
    QCoro::Task<> refetchAsync();

Q_SIGNALS:
    void changed();

private:
    const QueryState* current() const;
    void bind();
    void unbind();
    void fetchIfNeeded();
    void onClientChanged(const boost::json::value& key);
    void updateInterval();

    QPointer<QueryClient> m_client;
    QueryKey m_key;
    std::string m_hash;
    QueryFn m_fetcher;
    QueryOptions m_options;
    bool m_hasKey = false;
    bool m_bound = false;
    QTimer* m_interval = nullptr;
};

// Makes an observer owned by `parent` and binds it.
QueryObserver* useQuery(QObject* parent, QueryKey key, QueryFn fetcher, QueryOptions options = {});

} // namespace vdr
