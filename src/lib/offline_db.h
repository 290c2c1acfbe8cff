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

// The last successfully fetched copy of a read model, per scope and tenant.
struct Snapshot {
    QString scope;
    std::optional<QString> tenant;
    boost::json::value data;
    qint64 savedAt = 0;
};

// The snapshot cache (`offlineDb`): the `snapshots` table of vdr.offline.db, one row per scope and
// tenant (a null tenant counting as one value of its own). While the database cannot be opened,
// snapshots go to and come from the local-storage items "vdr.snap.{scope}.{tenant|_}".
// Best effort: `cache` never fails and `read` answers nothing on any failure.
class OfflineDb {
public:
    explicit OfflineDb(Runtime& runtime);
    ~OfflineDb();

    QCoro::Task<> cache(QString scope, std::optional<QString> tenant, boost::json::value data);
    QCoro::Task<std::optional<Snapshot>> read(QString scope, std::optional<QString> tenant);

    // The local-storage key of the fallback item.
    static QString fallbackKey(const QString& scope, const std::optional<QString>& tenant);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

OfflineDb& offlineDb();

} // namespace vdr
