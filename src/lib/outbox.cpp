#include "lib/outbox.h"

#include "host/services.h"
#include "host/sqlite_salvage.h"
#include "lib/api.h"
#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/offline_db.h"
#include "lib/register_close.h"
#include "lib/runtime.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <map>

namespace vdr {

namespace {

constexpr char kCreateOutbox[] = "CREATE TABLE IF NOT EXISTS outbox ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "kind TEXT NOT NULL, "
                                 "payload TEXT NOT NULL, "
                                 "meta TEXT NOT NULL DEFAULT '{}', "
                                 "tenant TEXT, "
                                 "created_at INTEGER NOT NULL, "
                                 "status TEXT NOT NULL DEFAULT 'pending', "
                                 "attempts INTEGER NOT NULL DEFAULT 0, "
                                 "error TEXT, "
                                 "server TEXT, "
                                 "register_id INTEGER)";

// Columns added after the first release, with their types; a table from then gets them on open.
constexpr std::pair<const char*, const char*> kLaterColumns[] = {{"server", "TEXT"},
                                                                 {"register_id", "INTEGER"}};

// Which fallback items have already been moved into `outbox`, so that a move cut short by a crash
// is finished on the next start without inserting anything twice. A marker is written in the same
// transaction as its row and dropped once the fallback item is gone from disk.
constexpr char kCreateCarried[] = "CREATE TABLE IF NOT EXISTS outbox_carried ("
                                  "carry_key TEXT PRIMARY KEY, "
                                  "outbox_id INTEGER NOT NULL)";

constexpr char kUnreadableFallbackKey[] = "vdr.outbox.v1.unreadable";

// Damaged copies of the database whose queue has been recovered: one row each, written in the
// same transaction as the items, so a copy is recovered exactly once even across a crash.
constexpr char kCreateRecovered[] = "CREATE TABLE IF NOT EXISTS outbox_recovered ("
                                    "copy TEXT PRIMARY KEY, "
                                    "items INTEGER NOT NULL, "
                                    "sales INTEGER NOT NULL, "
                                    "recovered_at INTEGER NOT NULL)";

// What the SQL service names a damaged database it moved aside: "<file>.damaged-<time>".
constexpr char kDamagedInfix[] = ".damaged-";

// Lets one outbox call run at a time. Waiters resume in arrival order.
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* m) : m_mutex(m) {}
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard(const Guard&) = delete;
        ~Guard() {
            if (m_mutex)
                m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    struct Awaiter {
        AsyncMutex& mutex;
        bool await_ready() noexcept {
            if (mutex.m_locked)
                return false;
            mutex.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { mutex.m_waiters.push_back(h); }
        Guard await_resume() noexcept { return Guard(&mutex); }
    };

    Awaiter lock() { return Awaiter{*this}; }

private:
    void unlock() {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // Ownership passes straight to the next waiter.
        auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

std::optional<std::string> optionalText(const json::value* v) {
    if (v && v->is_string())
        return std::string(v->get_string());
    return std::nullopt;
}

qint64 integerOf(const json::value* v, qint64 fallback = 0) {
    const auto n = numericId(v);
    return n ? qint64(*n) : fallback;
}

std::optional<qint64> optionalInteger(const json::value* v) {
    const auto n = numericId(v);
    return n ? std::optional<qint64>(qint64(*n)) : std::nullopt;
}

json::object parseMeta(const json::value* v) {
    if (!v)
        return {};
    if (v->is_object())
        return v->get_object();
    if (v->is_string()) {
        const auto parsed = parseJson(v->get_string());
        if (parsed && parsed->is_object())
            return parsed->get_object();
    }
    return {};
}

json::value parsePayload(const json::value* v) {
    if (!v || !v->is_string())
        return nullptr;
    auto parsed = parseJson(v->get_string());
    return parsed ? std::move(*parsed) : json::value(nullptr);
}

OutboxItem itemFromRow(const json::value& row) {
    OutboxItem item;
    item.id = integerOf(member(row, "id"));
    item.kind = optionalText(member(row, "kind")).value_or(std::string());
    item.payload = parsePayload(member(row, "payload"));
    item.meta = parseMeta(member(row, "meta"));
    item.tenant = optionalText(member(row, "tenant"));
    item.createdAt = integerOf(member(row, "created_at"));
    item.status = optionalText(member(row, "status")).value_or("pending");
    item.attempts = int(integerOf(member(row, "attempts")));
    item.error = optionalText(member(row, "error"));
    item.server = optionalText(member(row, "server"));
    item.registerId = optionalInteger(member(row, "register_id"));
    return item;
}

OutboxItem itemFromFallback(const json::object& o) {
    OutboxItem item;
    const json::value v(o);
    item.id = integerOf(member(v, "id"));
    item.kind = optionalText(member(v, "kind")).value_or(std::string());
    if (const json::value* p = o.if_contains("payload"))
        item.payload = *p;
    item.meta = parseMeta(o.if_contains("meta"));
    item.tenant = optionalText(o.if_contains("tenant"));
    item.createdAt = integerOf(o.if_contains("createdAt"));
    item.status = optionalText(o.if_contains("status")).value_or("pending");
    item.attempts = int(integerOf(o.if_contains("attempts")));
    item.error = optionalText(o.if_contains("error"));
    item.server = optionalText(o.if_contains("server"));
    item.registerId = optionalInteger(o.if_contains("registerId"));
    item.carryKey = optionalText(o.if_contains("carryKey"));
    return item;
}

json::value textOrNull(const std::optional<std::string>& s) {
    return s ? json::value(json::string_view(*s)) : json::value(nullptr);
}

json::value integerOrNull(const std::optional<qint64>& n) {
    return n ? json::value(*n) : json::value(nullptr);
}

std::string newCarryKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

bool isText(const json::value& v) {
    return v.is_string();
}
bool isTextOrNull(const json::value& v) {
    return v.is_null() || v.is_string();
}
bool isIntegerOrNull(const json::value& v) {
    return v.is_null() || v.is_int64();
}

// Whether a record read from a damaged file's pages is an outbox row: the table's columns in
// order (id, kind, payload, meta, tenant, created_at, status, attempts, error, server,
// register_id), the last two missing from rows of the first release.
bool looksLikeOutboxRow(const host::SalvagedRow& row) {
    const auto& v = row.values;
    if (v.size() < 9 || v.size() > 11 || !isIntegerOrNull(v[0]) || !isText(v[1]) || !isText(v[2]) ||
        !isText(v[3]) || !isTextOrNull(v[4]) || !v[5].is_int64() || !isText(v[6]) || !v[7].is_int64() ||
        !isTextOrNull(v[8]))
        return false;
    if ((v.size() > 9 && !isTextOrNull(v[9])) || (v.size() > 10 && !isIntegerOrNull(v[10])))
        return false;
    const std::string_view kind = v[1].get_string();
    const std::string_view status = v[6].get_string();
    const bool kindOk = !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    });
    const auto meta = parseJson(v[3].get_string());
    return kindOk && (status == "pending" || status == "syncing" || status == "failed") &&
           parseJson(v[2].get_string()) && meta && meta->is_object();
}

// The recovered row as a row of the table, so the usual reader takes it.
json::object outboxRowOf(const host::SalvagedRow& row) {
    static constexpr const char* kColumns[] = {"id",     "kind",       "payload",    "meta",
                                               "tenant", "created_at", "status",     "attempts",
                                               "error",  "server",     "register_id"};
    json::object o;
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
        o[kColumns[i]] = i < row.values.size() ? row.values[i] : json::value(nullptr);
    o["id"] = row.rowid;
    return o;
}

// The damaged copies of the database at `path` lying in its folder, oldest first.
QStringList damagedCopies(const QString& path) {
    const QFileInfo info(path);
    QStringList copies;
    const QStringList found =
        info.dir().entryList({info.fileName() + QLatin1String(kDamagedInfix) + "*"}, QDir::Files, QDir::Name);
    for (const QString& name : found)
        if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")) &&
            !name.endsWith(QLatin1String("-journal")))
            copies.append(name);
    return copies;
}

OutboxRecovery recoveryFromRow(const json::value& row) {
    return OutboxRecovery{toQString(optionalText(member(row, "copy")).value_or(std::string())),
                          integerOf(member(row, "items")), integerOf(member(row, "sales")),
                          integerOf(member(row, "recovered_at"))};
}

} // namespace

QString damageNotice(const OutboxRecovery& r) {
    QString what;
    if (r.items == 0)
        what = QStringLiteral("no se encontraron operaciones pendientes");
    else if (r.sales == r.items)
        what = r.items == 1 ? QStringLiteral("se recuperó 1 venta pendiente")
                            : QStringLiteral("se recuperaron %1 ventas pendientes").arg(r.items);
    else
        what = r.items == 1 ? QStringLiteral("se recuperó 1 operación pendiente")
                            : QStringLiteral("se recuperaron %1 operaciones pendientes").arg(r.items);
    return QStringLiteral("Base local dañada: ") % what % QStringLiteral("; copia guardada.");
}

json::object toJson(const OutboxItem& item) {
    json::object o;
    o["id"] = item.id;
    o["kind"] = item.kind;
    o["payload"] = item.payload;
    o["meta"] = item.meta;
    o["tenant"] = textOrNull(item.tenant);
    o["createdAt"] = item.createdAt;
    o["status"] = item.status;
    o["attempts"] = item.attempts;
    if (item.error)
        o["error"] = *item.error;
    if (item.server)
        o["server"] = *item.server;
    if (item.registerId)
        o["registerId"] = *item.registerId;
    return o;
}

struct Outbox::Impl {
    explicit Impl(Runtime& r) : runtime(r) {}

    Runtime& runtime;
    // Set when the outbox ends; work still in flight must not reach the runtime any more.
    bool closed = false;
    AsyncMutex mutex;
    std::shared_ptr<host::SqlDatabase> db;
    bool loggedFallback = false;
    std::optional<OutboxRecovery> recoveredNow;
    // Fallback items moved into the table in this run: carry key → row id.
    std::map<std::string, qint64> carried;

    host::LocalStorage& storage() {
        throwIfClosed();
        return runtime.host().localStorage();
    }
    void throwIfClosed() const {
        if (closed)
            throw std::runtime_error("la cola se está cerrando");
    }

    // --- fallback store ---------------------------------------------------------------------

    // The stored list; unreadable text counts as empty (a copy of it is kept aside once, so that
    // nothing is thrown away without a trace).
    std::vector<json::object> readFallback() {
        std::vector<json::object> list;
        const auto text = storage().getItem(QString::fromLatin1(kOutboxFallbackKey));
        if (!text || text->isEmpty())
            return list;
        const auto parsed = parseJson(text->toStdString());
        if (!parsed || !parsed->is_array()) {
            if (!storage().getItem(QString::fromLatin1(kUnreadableFallbackKey))) {
                storage().setItem(QString::fromLatin1(kUnreadableFallbackKey), *text);
                logger().error(QStringLiteral("outbox"),
                               QStringLiteral("Cola de respaldo ilegible; se guardó una copia aparte"));
            }
            return list;
        }
        for (const json::value& e : parsed->get_array())
            if (e.is_object())
                list.push_back(e.get_object());
        return list;
    }

    // Writes the list and waits until it is on disk; on failure the previous text is put back and
    // the error reaches the caller.
    QCoro::Task<> writeFallback(std::vector<json::object> list) {
        const QString key = QString::fromLatin1(kOutboxFallbackKey);
        const auto previous = storage().getItem(key);
        json::array array;
        for (auto& o : list)
            array.push_back(std::move(o));
        host::LocalStorage::Outcome written = storage().setItem(key, toQString(toJsonText(array)));
        const std::optional<QString> failure = co_await written;
        if (failure) {
            // The file still holds the previous list; so must memory.
            if (previous)
                (void)storage().setItem(key, *previous);
            else
                (void)storage().removeItem(key);
            throw std::runtime_error(failure->toStdString());
        }
    }

    // --- database ---------------------------------------------------------------------------

    // The open database, or null when it cannot be opened now (the caller then uses the fallback).
    QCoro::Task<host::SqlDatabase*> open() {
        if (db)
            co_return db.get();
        throwIfClosed();
        std::shared_ptr<host::SqlDatabase> opened;
        try {
            opened = co_await runtime.host().sql().load(QString::fromLatin1(kOfflineDbConnection));
            co_await opened->execute(kCreateOutbox);
            co_await addLaterColumns(*opened);
            co_await opened->execute(kCreateCarried);
            co_await opened->execute(kCreateRecovered);
            co_await recoverDamagedCopies(*opened);
            co_await carryOver(*opened);
        } catch (const std::exception& e) {
            if (!loggedFallback) {
                loggedFallback = true;
                logger().warn(QStringLiteral("outbox"),
                              QStringLiteral("Base de datos local no disponible; la cola usa el respaldo"),
                              json::value{{"error", e.what()}});
            }
            co_return nullptr;
        }
        db = std::move(opened);
        co_return db.get();
    }

    // The ERP origin in use, or none when the settings cannot be read.
    QCoro::Task<std::optional<std::string>> currentServer() {
        throwIfClosed();
        try {
            const QString origin = co_await runtime.get<ApiClient>().base();
            co_return origin.toStdString();
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }

    // Undoes the open transaction and passes `failure` on: the first failure is the one worth
    // reporting, so a failed undo only goes to the log.
    static QCoro::Task<> rollBack(host::SqlDatabase& database, std::exception_ptr failure) {
        try {
            co_await database.execute("ROLLBACK");
        } catch (const std::exception& e) {
            logger().warn(
                QStringLiteral("outbox"),
                QStringLiteral("No se pudo deshacer la transacción: %1").arg(QString::fromUtf8(e.what())));
        }
        std::rethrow_exception(failure);
    }

    // A table made by an earlier version gets the later columns. Its rows were queued for the
    // server of that time; the one in use when this version first opens the queue is the best
    // record of it (the address is kept across restarts), so they are stamped with it.
    QCoro::Task<> addLaterColumns(host::SqlDatabase& database) {
        const json::array columns = co_await database.select("PRAGMA table_info(outbox)");
        auto has = [&](std::string_view name) {
            return std::any_of(columns.begin(), columns.end(), [&](const json::value& c) {
                return optionalText(member(c, "name")) == std::string(name);
            });
        };
        std::vector<std::string> missing;
        for (const auto& [name, type] : kLaterColumns)
            if (!has(name))
                missing.push_back(std::string("ALTER TABLE outbox ADD COLUMN ") + name + " " + type);
        if (missing.empty())
            co_return;
        const auto server = co_await currentServer();
        co_await database.execute("BEGIN IMMEDIATE");
        std::exception_ptr failure;
        try {
            for (const std::string& statement : missing)
                co_await database.execute(statement);
            co_await database.execute("UPDATE outbox SET server = $1 WHERE server IS NULL",
                                      sqlArgs(textOrNull(server)));
            co_await database.execute("COMMIT");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_await rollBack(database, failure);
    }

    // Moves the fallback items into the table: every row and its marker in one transaction, then
    // the fallback item is cleared. A crash before the commit leaves the fallback as it was; a
    // crash after it leaves markers that make the next start skip the rows already moved.
    QCoro::Task<> carryOver(host::SqlDatabase& database) {
        std::vector<json::object> list = readFallback();
        if (list.empty())
            co_return;
        // Every item needs its marker on disk before any row is inserted for it.
        bool keysAdded = false;
        for (auto& o : list)
            if (!optionalText(o.if_contains("carryKey"))) {
                o["carryKey"] = newCarryKey();
                keysAdded = true;
            }
        if (keysAdded)
            co_await writeFallback(list);

        // Items an older version left there are taken to belong to the server in use now.
        const auto server = co_await currentServer();
        int moved = 0;
        co_await database.execute("BEGIN IMMEDIATE");
        std::exception_ptr failure;
        std::map<std::string, qint64> carriedNow;
        try {
            for (const json::object& o : list) {
                const OutboxItem item = itemFromFallback(o);
                const json::array known =
                    co_await database.select("SELECT outbox_id FROM outbox_carried WHERE carry_key = $1",
                                             sqlArgs(json::string(*item.carryKey)));
                if (!known.empty()) {
                    carriedNow[*item.carryKey] = integerOf(member(known[0], "outbox_id"));
                    continue;
                }
                const host::SqlExecResult inserted = co_await database.execute(
                    "INSERT INTO outbox (kind, payload, meta, tenant, created_at, status, attempts, error, "
                    "server, register_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                    sqlArgs(json::string(item.kind), json::string(toJsonText(item.payload)),
                            json::string(toJsonText(item.meta)), textOrNull(item.tenant), item.createdAt,
                            json::string(item.status), item.attempts, textOrNull(item.error),
                            textOrNull(item.server ? item.server : server), integerOrNull(item.registerId)));
                co_await database.execute("INSERT INTO outbox_carried (carry_key, outbox_id) VALUES ($1, $2)",
                                          sqlArgs(json::string(*item.carryKey), inserted.lastInsertId));
                carriedNow[*item.carryKey] = inserted.lastInsertId;
                ++moved;
            }
            co_await database.execute("COMMIT");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_await rollBack(database, failure);
        carried.insert(carriedNow.begin(), carriedNow.end());
        if (moved > 0)
            logger().info(
                QStringLiteral("outbox"),
                QStringLiteral("Se pasaron %1 operaciones del respaldo a la base de datos").arg(moved));

        host::LocalStorage::Outcome removed = storage().removeItem(QString::fromLatin1(kOutboxFallbackKey));
        // When the item could not be removed, the markers keep the next start from moving it again.
        const bool cleared = !(co_await removed);
        if (cleared) {
            try {
                co_await database.execute("DELETE FROM outbox_carried");
            } catch (const std::exception& e) {
                // Stale markers only keep an already-cleared fallback from being moved again.
                logger().warn(QStringLiteral("outbox"),
                              QStringLiteral("No se pudieron borrar las marcas del respaldo: %1")
                                  .arg(QString::fromUtf8(e.what())));
            }
        }
    }

    // Queues again what can still be read of each damaged copy of the database not recovered yet.
    // The items keep their payloads, and so a sale its idempotency key: one the server already has
    // is not created twice. A copy that fails now is tried again at the next start.
    QCoro::Task<> recoverDamagedCopies(host::SqlDatabase& database) {
        const QString folder = QFileInfo(database.path()).absolutePath();
        for (const QString& copy : damagedCopies(database.path())) {
            const json::array done = co_await database.select(
                "SELECT copy FROM outbox_recovered WHERE copy = $1", sqlArgs(toJson(copy)));
            if (!done.empty())
                continue;
            try {
                co_await recoverCopy(database, folder, copy);
            } catch (const std::exception& e) {
                logger().error(QStringLiteral("outbox"),
                               QStringLiteral("No se pudo recuperar la cola de %1: %2")
                                   .arg(copy, QString::fromUtf8(e.what())));
            }
        }
    }

    QCoro::Task<> recoverCopy(host::SqlDatabase& database, QString folder, QString copy) {
        const QString file = QDir(folder).filePath(copy);
        auto reading =
            QtConcurrent::run([file] { return host::salvageRows(file, "outbox", looksLikeOutboxRow); });
        const std::vector<host::SalvagedRow> rows = co_await reading;
        throwIfClosed();
        OutboxRecovery recovery{copy, 0, 0, clock::nowMs()};
        co_await database.execute("BEGIN IMMEDIATE");
        std::exception_ptr failure;
        try {
            for (const host::SalvagedRow& row : rows) {
                const OutboxItem item = itemFromRow(json::value(outboxRowOf(row)));
                co_await database.execute(
                    "INSERT INTO outbox (kind, payload, meta, tenant, created_at, status, attempts, error, "
                    "server, register_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                    sqlArgs(json::string(item.kind), json::string(toJsonText(item.payload)),
                            json::string(toJsonText(item.meta)), textOrNull(item.tenant), item.createdAt,
                            json::string(item.status), item.attempts, textOrNull(item.error),
                            textOrNull(item.server), integerOrNull(item.registerId)));
                ++recovery.items;
                if (item.kind == kOutboxKindSell)
                    ++recovery.sales;
            }
            co_await database.execute(
                "INSERT INTO outbox_recovered (copy, items, sales, recovered_at) VALUES ($1, $2, $3, $4)",
                sqlArgs(toJson(copy), recovery.items, recovery.sales, recovery.at));
            co_await database.execute("COMMIT");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_await rollBack(database, failure);
        logger().error(QStringLiteral("outbox"), damageNotice(recovery),
                       json::value{{"copy", copy.toStdString()}, {"items", recovery.items}});
        if (recoveredNow) {
            recovery.items += recoveredNow->items;
            recovery.sales += recoveredNow->sales;
        }
        recoveredNow = std::move(recovery);
    }

    // The database row of an item read from the fallback store that has since moved.
    QCoro::Task<std::optional<qint64>> carriedId(host::SqlDatabase& database, const std::string& key) {
        if (auto it = carried.find(key); it != carried.end())
            co_return it->second;
        const json::array rows = co_await database.select(
            "SELECT outbox_id FROM outbox_carried WHERE carry_key = $1", sqlArgs(json::string(key)));
        if (rows.empty())
            co_return std::nullopt;
        co_return integerOf(member(rows[0], "outbox_id"));
    }

    // --- operations -------------------------------------------------------------------------

    static QCoro::Task<qint64> enqueue(std::shared_ptr<Impl> self, std::string kind, json::value payload,
                                       json::object meta, std::optional<std::string> tenant,
                                       std::optional<qint64> registerId) {
        auto guard = co_await self->mutex.lock();
        const qint64 now = clock::nowMs();
        const auto server = co_await self->currentServer();
        if (host::SqlDatabase* database = co_await self->open()) {
            const host::SqlExecResult r = co_await database->execute(
                "INSERT INTO outbox (kind, payload, meta, tenant, created_at, server, register_id) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                sqlArgs(json::string(kind), json::string(toJsonText(payload)), json::string(toJsonText(meta)),
                        textOrNull(tenant), now, textOrNull(server), integerOrNull(registerId)));
            co_return r.lastInsertId;
        }
        std::vector<json::object> list = self->readFallback();
        OutboxItem item;
        item.id = list.empty() ? 1 : integerOf(list.back().if_contains("id")) + 1;
        item.kind = std::move(kind);
        item.payload = std::move(payload);
        item.meta = std::move(meta);
        item.tenant = std::move(tenant);
        item.createdAt = now;
        item.server = server;
        item.registerId = registerId;
        json::object stored = toJson(item);
        stored["carryKey"] = newCarryKey();
        list.push_back(std::move(stored));
        co_await self->writeFallback(std::move(list));
        co_return item.id;
    }

    // A write that was not kept must say so in words the cashier understands: the sale or payment
    // is not queued and will not be sent.
    static QCoro::Task<qint64> enqueueOrExplain(std::shared_ptr<Impl> self, std::string kind,
                                                json::value payload, json::object meta,
                                                std::optional<std::string> tenant,
                                                std::optional<qint64> registerId) {
        const char* what = kind == kOutboxKindSell            ? "La venta no se guardó"
                           : kind == kOutboxKindPayment       ? "El pago no se guardó"
                           : kind == kOutboxKindRegisterClose ? "El cierre de caja no se guardó"
                                                              : "La operación no se guardó";
        std::string failure;
        try {
            co_return co_await enqueue(self, std::move(kind), std::move(payload), std::move(meta),
                                       std::move(tenant), registerId);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        logger().error(QStringLiteral("outbox"),
                       QStringLiteral("%1 en la cola: %2")
                           .arg(QString::fromUtf8(what), QString::fromStdString(failure)));
        throw std::runtime_error(std::string(what) + " en este equipo (" + failure +
                                 "); revisa el espacio en disco y vuelve a intentarlo.");
    }

    static QCoro::Task<std::vector<OutboxItem>> all(std::shared_ptr<Impl> self) {
        auto guard = co_await self->mutex.lock();
        std::vector<OutboxItem> items;
        if (host::SqlDatabase* database = co_await self->open()) {
            const json::array rows = co_await database->select(
                "SELECT id, kind, payload, meta, tenant, created_at, status, attempts, error, server, "
                "register_id FROM outbox ORDER BY id");
            items.reserve(rows.size());
            for (const json::value& row : rows)
                items.push_back(itemFromRow(row));
            co_return items;
        }
        for (const json::object& o : self->readFallback())
            items.push_back(itemFromFallback(o));
        std::stable_sort(items.begin(), items.end(),
                         [](const OutboxItem& a, const OutboxItem& b) { return a.id < b.id; });
        co_return items;
    }

    // Applies `change` to the fallback item that `matches`; true when one was found.
    template <typename Match, typename Change>
    QCoro::Task<bool> changeFallback(Match matches, Change change) {
        std::vector<json::object> list = readFallback();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!matches(itemFromFallback(*it)))
                continue;
            if (!change(list, it))
                list.erase(it);
            co_await writeFallback(std::move(list));
            co_return true;
        }
        co_return false;
    }

    static void applyStatus(json::object& o, const std::string& status,
                            const std::optional<std::string>& error) {
        o["status"] = status;
        o["attempts"] = integerOf(o.if_contains("attempts")) + 1;
        if (error)
            o["error"] = *error;
        else
            o.erase("error");
    }

    // `target` is an id of the current store, or an item (matched by carry key when it has one).
    static QCoro::Task<> setStatus(std::shared_ptr<Impl> self, std::optional<OutboxItem> item, qint64 id,
                                   std::string status, std::optional<std::string> error) {
        auto guard = co_await self->mutex.lock();
        if (host::SqlDatabase* database = co_await self->open()) {
            std::optional<qint64> rowId = id;
            if (item && item->carryKey)
                rowId = co_await self->carriedId(*database, *item->carryKey);
            if (!rowId)
                co_return;
            co_await database->execute(
                "UPDATE outbox SET status = $1, attempts = attempts + 1, error = $2 WHERE id = $3",
                sqlArgs(json::string(status), textOrNull(error), *rowId));
            co_return;
        }
        const std::optional<std::string> key = item ? item->carryKey : std::nullopt;
        co_await self->changeFallback(
            [&](const OutboxItem& candidate) { return key ? candidate.carryKey == key : candidate.id == id; },
            [&](std::vector<json::object>&, std::vector<json::object>::iterator it) {
                applyStatus(*it, status, error);
                return true;
            });
    }

    static QCoro::Task<> remove(std::shared_ptr<Impl> self, std::optional<OutboxItem> item, qint64 id) {
        auto guard = co_await self->mutex.lock();
        if (host::SqlDatabase* database = co_await self->open()) {
            std::optional<qint64> rowId = id;
            if (item && item->carryKey)
                rowId = co_await self->carriedId(*database, *item->carryKey);
            if (!rowId)
                co_return;
            co_await database->execute("DELETE FROM outbox WHERE id = $1", sqlArgs(*rowId));
            co_return;
        }
        const std::optional<std::string> key = item ? item->carryKey : std::nullopt;
        co_await self->changeFallback(
            [&](const OutboxItem& candidate) { return key ? candidate.carryKey == key : candidate.id == id; },
            [](std::vector<json::object>&, std::vector<json::object>::iterator) { return false; });
    }

    static QCoro::Task<std::vector<OutboxRecovery>> recoveries(std::shared_ptr<Impl> self) {
        auto guard = co_await self->mutex.lock();
        std::vector<OutboxRecovery> list;
        if (host::SqlDatabase* database = co_await self->open()) {
            const json::array rows =
                co_await database->select("SELECT copy, items, sales, recovered_at FROM outbox_recovered "
                                          "ORDER BY recovered_at DESC, copy DESC");
            for (const json::value& row : rows)
                list.push_back(recoveryFromRow(row));
        }
        co_return list;
    }

    static QCoro::Task<qint64> count(std::shared_ptr<Impl> self) {
        auto guard = co_await self->mutex.lock();
        if (host::SqlDatabase* database = co_await self->open()) {
            const json::array rows = co_await database->select("SELECT COUNT(*) AS n FROM outbox");
            co_return rows.empty() ? 0 : integerOf(member(rows[0], "n"));
        }
        co_return qint64(self->readFallback().size());
    }
};

Outbox::Outbox(Runtime& runtime) : d(std::make_shared<Impl>(runtime)) {
}

Outbox::~Outbox() {
    d->closed = true;
}

QCoro::Task<qint64> Outbox::enqueue(std::string kind, json::value payload, json::object meta,
                                    std::optional<std::string> tenant, std::optional<qint64> registerId) {
    return Impl::enqueueOrExplain(d, std::move(kind), std::move(payload), std::move(meta), std::move(tenant),
                                  registerId);
}

QCoro::Task<std::vector<OutboxItem>> Outbox::all() {
    return Impl::all(d);
}

QCoro::Task<> Outbox::setStatus(qint64 id, std::string status, std::optional<std::string> error) {
    return Impl::setStatus(d, std::nullopt, id, std::move(status), std::move(error));
}

QCoro::Task<> Outbox::remove(qint64 id) {
    return Impl::remove(d, std::nullopt, id);
}

QCoro::Task<qint64> Outbox::count() {
    return Impl::count(d);
}

QCoro::Task<> Outbox::setStatus(OutboxItem item, std::string status, std::optional<std::string> error) {
    const qint64 id = item.id;
    return Impl::setStatus(d, std::move(item), id, std::move(status), std::move(error));
}

QCoro::Task<> Outbox::remove(OutboxItem item) {
    const qint64 id = item.id;
    return Impl::remove(d, std::move(item), id);
}

const std::optional<OutboxRecovery>& Outbox::recoveredNow() const {
    return d->recoveredNow;
}

QCoro::Task<std::vector<OutboxRecovery>> Outbox::recoveries() {
    return Impl::recoveries(d);
}

Outbox& outbox() {
    return Runtime::current().get<Outbox>();
}

} // namespace vdr
