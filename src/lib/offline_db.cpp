#include "lib/offline_db.h"

#include "host/services.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/runtime.h"

#include <QCoro/QCoroFuture>

namespace vdr {

namespace {

constexpr char kCreateSnapshots[] = "CREATE TABLE IF NOT EXISTS snapshots ("
                                    "scope TEXT NOT NULL, "
                                    "tenant TEXT, "
                                    "data TEXT NOT NULL, "
                                    "saved_at INTEGER NOT NULL, "
                                    "server TEXT, "
                                    "user_id INTEGER)";
// One row per scope and owner. A null tenant or user is indexed as a blob, which no text or number
// can equal, so it counts as one value of its own.
constexpr char kCreateSnapshotKey[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS snapshots_owner "
    "ON snapshots (scope, ifnull(tenant, x'00'), ifnull(server, x'00'), ifnull(user_id, x'00'))";
// The key of the earlier layout (one row per scope and tenant) would refuse a second server's row.
constexpr char kDropScopeTenantKey[] = "DROP INDEX IF EXISTS snapshots_scope_tenant";

json::value tenantValue(const std::optional<QString>& tenant) {
    return tenant ? toJson(*tenant) : json::value(nullptr);
}

json::value userValue(const std::optional<qint64>& user) {
    return user ? json::value(*user) : json::value(nullptr);
}

// Tolerates the column having been added meanwhile by another open of the same file.
QCoro::Task<> addColumn(host::SqlDatabase& db, std::string sql) {
    try {
        co_await db.execute(std::move(sql));
    } catch (const std::exception& e) {
        logger().debug(QStringLiteral("cache"),
                       QStringLiteral("Columna ya presente: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Creates the table, or brings one of an earlier version up to the owner columns. Rows saved
// before keep a null server, which no read asks for.
QCoro::Task<> prepareSnapshots(host::SqlDatabase& db) {
    co_await db.execute(kCreateSnapshots);
    const json::array columns = co_await db.select("PRAGMA table_info(snapshots)");
    bool hasServer = false;
    bool hasUser = false;
    for (const json::value& column : columns) {
        const auto name = stringMember(column, "name");
        hasServer = hasServer || name == "server";
        hasUser = hasUser || name == "user_id";
    }
    if (!hasServer)
        co_await addColumn(db, "ALTER TABLE snapshots ADD COLUMN server TEXT");
    if (!hasUser)
        co_await addColumn(db, "ALTER TABLE snapshots ADD COLUMN user_id INTEGER");
    co_await db.execute(kDropScopeTenantKey);
    co_await db.execute(kCreateSnapshotKey);
}

// Whether a fallback record belongs to the owner asked for.
bool ownedBy(const json::value& record, const SnapshotOwner& owner) {
    const auto server = stringMember(record, "server");
    if (!server || toQString(*server) != owner.server)
        return false;
    const json::value* user = member(record, "user");
    const auto id = numericId(user);
    if (!owner.user)
        return !user || user->is_null();
    return id && qint64(*id) == *owner.user;
}

} // namespace

struct OfflineDb::Impl {
    explicit Impl(Runtime& r) : runtime(r) {}

    Runtime& runtime;
    bool closed = false; // work still in flight must not reach the runtime any more
    std::shared_ptr<host::SqlDatabase> db;

    // The open database, or null when it cannot be opened now (that call uses the fallback).
    QCoro::Task<host::SqlDatabase*> open() {
        if (db)
            co_return db.get();
        if (closed)
            throw std::runtime_error("cerrando");
        try {
            auto opened = co_await runtime.host().sql().load(QString::fromLatin1(kOfflineDbConnection));
            co_await prepareSnapshots(*opened);
            // Two calls may both have opened it; both hold the same connection.
            db = std::move(opened);
        } catch (...) {
            co_return nullptr;
        }
        co_return db.get();
    }

    static QCoro::Task<> cache(std::shared_ptr<Impl> self, QString scope, SnapshotOwner owner,
                               json::value data) {
        try {
            const qint64 now = clock::nowMs();
            std::string text = toJsonText(data);
            if (host::SqlDatabase* database = co_await self->open()) {
                // A single statement, so a concurrent read sees the old row or the new one.
                co_await database->execute("INSERT OR REPLACE INTO snapshots "
                                           "(scope, tenant, server, user_id, data, saved_at) "
                                           "VALUES ($1, $2, $3, $4, $5, $6)",
                                           sqlArgs(toJson(scope), tenantValue(owner.tenant),
                                                   toJson(owner.server), userValue(owner.user),
                                                   json::string(text), now));
                co_return;
            }
            json::object record{{"scope", toJson(scope)},         {"tenant", tenantValue(owner.tenant)},
                                {"server", toJson(owner.server)}, {"user", userValue(owner.user)},
                                {"data", std::move(data)},        {"savedAt", now}};
            if (self->closed)
                co_return;
            host::LocalStorage& storage = self->runtime.host().localStorage();
            host::LocalStorage::Outcome written =
                storage.setItem(fallbackKey(scope, owner.tenant), toQString(toJsonText(record)));
            co_await written; // a failed write keeps the older snapshot: best effort
        } catch (...) {
            // Best effort: a snapshot that could not be saved is simply not there next time.
            logFailure(QStringLiteral("cache"),
                       QStringLiteral("No se pudo guardar la copia de %1").arg(scope),
                       std::current_exception());
        }
    }

    static QCoro::Task<std::optional<Snapshot>> read(std::shared_ptr<Impl> self, QString scope,
                                                     SnapshotOwner owner) {
        try {
            if (host::SqlDatabase* database = co_await self->open()) {
                const json::array rows = co_await database->select(
                    "SELECT data, saved_at FROM snapshots "
                    "WHERE scope = $1 AND tenant IS $2 AND server = $3 AND user_id IS $4",
                    sqlArgs(toJson(scope), tenantValue(owner.tenant), toJson(owner.server),
                            userValue(owner.user)));
                if (rows.empty())
                    co_return std::nullopt;
                const auto text = stringMember(rows[0], "data");
                auto data = text ? parseJson(*text) : std::nullopt;
                const auto savedAt = numericId(member(rows[0], "saved_at"));
                if (!data || !savedAt)
                    co_return std::nullopt;
                co_return Snapshot{scope, std::move(owner), std::move(*data), qint64(*savedAt)};
            }
            if (self->closed)
                co_return std::nullopt;
            const auto text = self->runtime.host().localStorage().getItem(fallbackKey(scope, owner.tenant));
            if (!text)
                co_return std::nullopt;
            auto record = parseJson(text->toStdString());
            if (!record || !record->is_object() || !record->get_object().contains("data") ||
                !ownedBy(*record, owner))
                co_return std::nullopt;
            const auto savedAt = numericId(member(*record, "savedAt"));
            co_return Snapshot{scope, std::move(owner), record->get_object()["data"],
                               savedAt ? qint64(*savedAt) : 0};
        } catch (...) {
            co_return std::nullopt;
        }
    }
};

OfflineDb::OfflineDb(Runtime& runtime) : d(std::make_shared<Impl>(runtime)) {
}

OfflineDb::~OfflineDb() {
    d->closed = true;
}

QString OfflineDb::fallbackKey(const QString& scope, const std::optional<QString>& tenant) {
    return QStringLiteral("vdr.snap.") % scope % QLatin1Char('.') % (tenant ? *tenant : QStringLiteral("_"));
}

QCoro::Task<> OfflineDb::cache(QString scope, SnapshotOwner owner, json::value data) {
    return Impl::cache(d, std::move(scope), std::move(owner), std::move(data));
}

QCoro::Task<std::optional<Snapshot>> OfflineDb::read(QString scope, SnapshotOwner owner) {
    return Impl::read(d, std::move(scope), std::move(owner));
}

QCoro::Task<> OfflineDb::forgetUserSnapshots() {
    std::shared_ptr<Impl> self = d;
    try {
        if (host::SqlDatabase* database = co_await self->open())
            co_await database->execute("DELETE FROM snapshots WHERE user_id IS NOT NULL");
    } catch (...) {
        logFailure(QStringLiteral("cache"), QStringLiteral("No se pudieron borrar las copias del usuario"),
                   std::current_exception());
    }
}

OfflineDb& offlineDb() {
    return Runtime::current().get<OfflineDb>();
}

} // namespace vdr
