#pragma once

#include "host/serial_executor.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

namespace host {

// Key → text items, one file per key (the key percent-encoded) in the local application-data
// folder. Like a browser's local storage, reads and writes are immediate on an in-memory copy;
// each change is then written atomically to its file on a worker thread, in order. Callers that
// must know an item is on disk await flush().
class LocalStorage {
public:
    explicit LocalStorage(QString folder);
    ~LocalStorage();

    const QString& folder() const { return m_folder; }

    std::optional<QString> getItem(const QString& key);
    void setItem(const QString& key, const QString& value);
    void removeItem(const QString& key);

    // Completes when every change made so far is on disk; throws std::runtime_error with the
    // first write error since the previous flush.
    QCoro::Task<> flush();

    QString fileFor(const QString& key) const;

private:
    QString m_folder;
    QHash<QString, std::optional<QString>> m_cache; // nullopt: known absent
    SerialExecutor m_io;
    std::shared_ptr<QString> m_writeError;
};

} // namespace host
