#pragma once

#include "host/serial_executor.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <optional>

namespace host {

// Key → text items, one file per key (the key percent-encoded) in the local application-data
// folder. Like a browser's local storage, reads and writes are immediate on an in-memory copy;
// each change is then written atomically to its file on a worker thread, in order.
//
// Every change answers its own outcome: nothing once it is on disk, or the error text of that
// write. A caller that must know its item is on disk awaits it; no write's failure is reported
// to anyone else.
class LocalStorage {
public:
    using Outcome = QFuture<std::optional<QString>>;

    explicit LocalStorage(QString folder);
    ~LocalStorage();

    const QString& folder() const { return m_folder; }

    std::optional<QString> getItem(const QString& key);
    Outcome setItem(const QString& key, const QString& value);
    Outcome removeItem(const QString& key);

    // Completes when every change made so far has been written or has failed; reports nothing.
    QCoro::Task<> settled();

    QString fileFor(const QString& key) const;

private:
    QString m_folder;
    QHash<QString, std::optional<QString>> m_cache; // nullopt: known absent
    SerialExecutor m_io;
};

} // namespace host
