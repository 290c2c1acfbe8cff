#include "lib/offline_db.h"

#include "host/services.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/json_util.h"
#include "lib/runtime.h"

namespace vdr {

namespace {

constexpr char kCreateSnapshots[] = "CREATE TABLE IF NOT EXISTS snapshots ("
                                    "scope TEXT NOT NULL, "
                                    "tenant TEXT, "
                                    "data TEXT NOT NULL, "
                                    "saved_at INTEGER NOT NULL)";
// One row per scope and tenant. A null tenant is indexed as a blob, which no text tenant can
// equal, so it counts as one value of its own.
constexpr char kCreateSnapshotKey[] = "CREATE UNIQUE INDEX IF NOT EXISTS snapshots_scope_tenant "
                                      "ON snapshots (scope, ifnull(tenant, x'00'))";

json::value tenantValue(const std::optional<QString>& tenant) {
    return tenant ? toJson(*tenant) : json::value(nullptr);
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
            co_await opened->execute(kCreateSnapshots);
            co_await opened->execute(kCreateSnapshotKey);
            // Two calls may both have opened it; both hold the same connection.
            db = std::move(opened);
        } catch (...) {
            co_return nullptr;
        }
        co_return db.get();
    }

    static QCoro::Task<> cache(std::shared_ptr<Impl> self, QString scope, std::optional<QString> tenant,
                               json::value data) {
        try {
            const qint64 now = clock::nowMs();
            std::string text = toJsonText(data);
            if (host::SqlDatabase* database = co_await self->open()) {
                // A single statement, so a concurrent read sees the old row or the new one.
                co_await database->execute(
                    "INSERT OR REPLACE INTO snapshots (scope, tenant, data, saved_at) VALUES ($1, $2, $3, "
                    "$4)",
                    sqlArgs(toJson(scope), tenantValue(tenant), json::string(text), now));
                co_return;
            }
            json::object record{{"scope", toJson(scope)},
                                {"tenant", tenantValue(tenant)},
                                {"data", std::move(data)},
                                {"savedAt", now}};
            if (self->closed)
                co_return;
            host::LocalStorage& storage = self->runtime.host().localStorage();
            storage.setItem(fallbackKey(scope, tenant), toQString(toJsonText(record)));
            co_await storage.flush();
        } catch (...) {
            // Best effort: a snapshot that could not be saved is simply not there next time.
            logFailure(QStringLiteral("cache"),
                       QStringLiteral("No se pudo guardar la copia de %1").arg(scope),
                       std::current_exception());
        }
    }

    static QCoro::Task<std::optional<Snapshot>> read(std::shared_ptr<Impl> self, QString scope,
                                                     std::optional<QString> tenant) {
        try {
            if (host::SqlDatabase* database = co_await self->open()) {
                const json::array rows = co_await database->select(
                    "SELECT data, saved_at FROM snapshots WHERE scope = $1 AND tenant IS $2",
                    sqlArgs(toJson(scope), tenantValue(tenant)));
                if (rows.empty())
                    co_return std::nullopt;
                const auto text = stringMember(rows[0], "data");
                auto data = text ? parseJson(*text) : std::nullopt;
                const auto savedAt = numericId(member(rows[0], "saved_at"));
                if (!data || !savedAt)
                    co_return std::nullopt;
                co_return Snapshot{scope, tenant, std::move(*data), qint64(*savedAt)};
            }
            if (self->closed)
                co_return std::nullopt;
            const auto text = self->runtime.host().localStorage().getItem(fallbackKey(scope, tenant));
            if (!text)
                co_return std::nullopt;
            auto record = parseJson(text->toStdString());
            if (!record || !record->is_object() || !record->get_object().contains("data"))
                co_return std::nullopt;
            const auto savedAt = numericId(member(*record, "savedAt"));
            co_return Snapshot{scope, tenant, record->get_object()["data"], savedAt ? qint64(*savedAt) : 0};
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

QCoro::Task<> OfflineDb::cache(QString scope, std::optional<QString> tenant, json::value data) {
    return Impl::cache(d, std::move(scope), std::move(tenant), std::move(data));
}

QCoro::Task<std::optional<Snapshot>> OfflineDb::read(QString scope, std::optional<QString> tenant) {
    return Impl::read(d, std::move(scope), std::move(tenant));
}

OfflineDb& offlineDb() {
    return Runtime::current().get<OfflineDb>();
}

} // namespace vdr
