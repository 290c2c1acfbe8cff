#pragma once

#include "hooks/use_query.h"
#include "lib/offline_db.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vdr {

struct OfflineQueryOptions {
    bool enabled = true;
    // The figures depend on who asks (a cashier's own sales): keyed and saved per user too.
    bool perUser = false;
};

// Whose data a read of the current session is: its tenant, the server in use and, when asked
// for, its user.
QCoro::Task<SnapshotOwner> sessionOwner(bool perUser);

// An offline-first read (`useOfflineQuery`): the query [scope, tenant, server] (and user, when per
// user) of the shared cache, never retried. A successful fetch is saved as the snapshot of that
// owner; when the fetch finds no server, the owner's last snapshot is shown instead, marked
// fromCache() with its savedAt(). Any other failure (401, 403, 422 …), or no snapshot, is the
// query's error: a permission or validation problem is never hidden behind old data.
// Data restored from the last run counts as saved data too (fromCache()) until an answer of
// this run confirms it, and is fetched again at once.
class OfflineQuery : public QObject {
    Q_OBJECT
public:
    OfflineQuery(QString scope, QueryFn fetcher, OfflineQueryOptions options = {}, QObject* parent = nullptr);
    OfflineQuery(QueryClient& client, QString scope, QueryFn fetcher, OfflineQueryOptions options = {},
                 QObject* parent = nullptr);

    const QString& scope() const { return m_scope; }
    // The data shown: fetched now or read from the snapshot; null while there is none.
    const boost::json::value* data() const;
    bool isLoading() const;
    bool isFetching() const { return m_query->isFetching(); }
    bool isError() const { return m_query->isError(); }
    std::exception_ptr error() const { return m_query->error(); }
    bool fromCache() const;
    std::optional<qint64> savedAt() const;

    void refetch() { m_query->refetch(); }
    void setEnabled(bool enabled);
    QueryObserver& query() { return *m_query; }

    // The query's function around `fetcher` (public for tests): fetch, save the snapshot, or
    // fall back to it when offline. Answers {data, fromCache, savedAt}.
    static QCoro::Task<boost::json::value> fetchOrSnapshot(QString scope, SnapshotOwner owner,
                                                           QueryFn fetcher);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> bind();

    QString m_scope;
    QueryFn m_fetcher;
    OfflineQueryOptions m_options;
    QPointer<QueryClient> m_client;
    QueryObserver* m_query;
    bool m_binding = true;
};

// Makes an offline-first query owned by `parent`.
OfflineQuery* useOfflineQuery(QObject* parent, QString scope, QueryFn fetcher,
                              OfflineQueryOptions options = {});

} // namespace vdr
