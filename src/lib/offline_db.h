#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <utility>

namespace vdr {

// Statement parameters for the offline database. (Built by a function: GCC 12 rejects braced
// lists inside co_await.)
template <typename... T> boost::json::array sqlArgs(T&&... values) {
    boost::json::array a;
    a.reserve(sizeof...(values));
    (a.emplace_back(boost::json::value(std::forward<T>(values))), ...);
    return a;
}

class Runtime;

// The offline database: snapshots (here) and the outbox share the file.
inline constexpr char kOfflineDbConnection[] = "sqlite:vdr.offline.db";

// Whose data a snapshot is: the tenant in force, the server it came from, and the user for figures
// that depend on who asks. Data of another server or user is never served: testing figures must
// not pass for production ones, nor one cashier's sales for another's.
struct SnapshotOwner {
    std::optional<QString> tenant;
    QString server;
    std::optional<qint64> user; // none: the same for every user of the tenant
};

// The last successfully fetched copy of a read model, per scope and owner.
struct Snapshot {
    QString scope;
    SnapshotOwner owner;
    boost::json::value data;
    qint64 savedAt = 0;
};

// The snapshot cache (`offlineDb`): the `snapshots` table of vdr.offline.db, one row per scope and
// owner (a null tenant or user counting as one value of its own). While the database cannot be
// opened, snapshots go to and come from the local-storage items "vdr.snap.{scope}.{tenant|_}",
// whose record names its server and user. Rows saved before snapshots named their server are
// never served: nothing tells which server they came from.
// Best effort: `cache` never fails and `read` answers nothing on any failure.
class OfflineDb {
public:
    explicit OfflineDb(Runtime& runtime);
    ~OfflineDb();

    QCoro::Task<> cache(QString scope, SnapshotOwner owner, boost::json::value data);
    QCoro::Task<std::optional<Snapshot>> read(QString scope, SnapshotOwner owner);
    // Deletes every snapshot saved for a particular user (figures, reports), keeping those every
    // user shares (the catalogs). Best effort, like `cache`.
    QCoro::Task<> forgetUserSnapshots();

    // The local-storage key of the fallback item.
    static QString fallbackKey(const QString& scope, const std::optional<QString>& tenant);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

OfflineDb& offlineDb();

} // namespace vdr
