#include "host/sql_service.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <sqlite3.h>
#include <stdexcept>
#include <variant>

namespace host {

namespace json = boost::json;

namespace {

constexpr int kBusyTimeoutMs = 5000;

template <typename T> using Outcome = std::variant<T, std::string>;

std::string lastError(sqlite3* db, int rc) {
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return text ? text : "error de SQLite";
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Which JSON value a statement parameter takes. SQLite numbers "$2" by where it first appears in
// the text, not by its digits, so "$2 … $1" would swap the values; the digits decide here.
int parameterPosition(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_bind_parameter_name(stmt, index);
    if (!name || !name[0] || !name[1])
        return index - 1; // a bare "?"
    int n = 0;
    for (const char* c = name + 1; *c; ++c) {
        if (*c < '0' || *c > '9' || n > 100000)
            return index - 1; // a named parameter: bound in order of appearance
        n = n * 10 + (*c - '0');
    }
    return n - 1;
}

// Prepares one statement and binds $1..$n from the JSON values: $n takes the n-th value.
std::optional<std::string> prepare(sqlite3* db, const std::string& sql, const json::array& params,
                                   Statement& out) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &out.stmt, &tail);
    if (rc != SQLITE_OK)
        return lastError(db, rc);
    if (!out.stmt)
        return std::string("sentencia vacía");
    const int count = sqlite3_bind_parameter_count(out.stmt);
    for (int i = 1; i <= count; ++i) {
        const int position = parameterPosition(out.stmt, i);
        if (position >= int(params.size())) {
            rc = sqlite3_bind_null(out.stmt, i);
        } else {
            const json::value& v = params[position];
            switch (v.kind()) {
            case json::kind::null:
                rc = sqlite3_bind_null(out.stmt, i);
                break;
            case json::kind::bool_:
                rc = sqlite3_bind_int64(out.stmt, i, v.get_bool() ? 1 : 0);
                break;
            case json::kind::int64:
                rc = sqlite3_bind_int64(out.stmt, i, v.get_int64());
                break;
            case json::kind::uint64:
                rc = sqlite3_bind_int64(out.stmt, i, sqlite3_int64(v.get_uint64()));
                break;
            case json::kind::double_:
                rc = sqlite3_bind_double(out.stmt, i, v.get_double());
                break;
            case json::kind::string: {
                const json::string& s = v.get_string();
                rc = sqlite3_bind_text(out.stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const std::string text = json::serialize(v);
                rc = sqlite3_bind_text(out.stmt, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            return lastError(db, rc);
    }
    return std::nullopt;
}

json::value columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return json::value(std::int64_t(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return json::value(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return nullptr;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return json::value(json::string_view(text ? text : "", size_t(sqlite3_column_bytes(stmt, column))));
    }
    }
}

Outcome<SqlExecResult> runExecute(sqlite3* db, const std::string& sql, const json::array& params) {
    Statement st;
    if (auto error = prepare(db, sql, params, st))
        return *error;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return lastError(db, rc);
    return SqlExecResult{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
}

Outcome<json::array> runSelect(sqlite3* db, const std::string& sql, const json::array& params) {
    Statement st;
    if (auto error = prepare(db, sql, params, st))
        return *error;
    json::array rows;
    const int columns = sqlite3_column_count(st.stmt);
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        json::object row;
        for (int c = 0; c < columns; ++c)
            row[sqlite3_column_name(st.stmt, c)] = columnValue(st.stmt, c);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return lastError(db, rc);
    return rows;
}

// Whether a failure means the file itself is damaged (as opposed to a full disk, a lock, a folder
// in the way): only then is it moved aside.
bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

struct OpenFailure {
    std::string message;
    bool damaged = false;
};

// The first row's first column of a statement that answers text ("ok" for a sound file).
int firstText(sqlite3* db, const char* sql, std::string& out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        out = text ? text : "";
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

std::variant<sqlite3*, OpenFailure> tryOpen(const QString& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // A damaged file is closed as it was found: its log is not written back into it.
    auto closeUntouched = [&] {
        if (db)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
    };
    auto fail = [&](int code) {
        OpenFailure failure{lastError(db, code), isDamage(code)};
        closeUntouched();
        return failure;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Reading the journal mode also proves the file really is a database. Deleted rows are
    // overwritten, so a damaged file read back page by page never brings back a sent item.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                               "PRAGMA secure_delete=ON"}) {
        rc = sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc);
    }
    // A damaged page shows up here rather than later, in the middle of some read.
    std::string check;
    rc = firstText(db, "PRAGMA quick_check(1)", check);
    if (rc != SQLITE_OK)
        return fail(rc);
    if (check != "ok") {
        closeUntouched();
        return OpenFailure{"database disk image is malformed: " + check, true};
    }
    return db;
}

// Moves a damaged file and its companions to "<name>.damaged-<UTC time>", never deleting anything:
// what can still be read of it is recovered from there.
std::optional<std::string> moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // The log first: a main file moved without it would be read as a whole new database.
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()}) {
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, target + suffix))
            return "no se pudo apartar la base de datos dañada " + QString(path + suffix).toStdString();
    }
    return std::nullopt;
}

Outcome<sqlite3*> openDatabase(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return "no se pudo crear la carpeta " + folder.toStdString();
    auto opened = tryOpen(path);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) {
        if (!failure->damaged)
            return failure->message;
        // A damaged file is kept aside and a fresh one takes its place, so work goes on.
        if (auto error = moveAside(path))
            return *error + " (" + failure->message + ")";
        opened = tryOpen(path);
        if (auto* again = std::get_if<OpenFailure>(&opened))
            return again->message;
    }
    return std::get<sqlite3*>(opened);
}

template <typename T> T unwrap(Outcome<T>&& outcome) {
    if (auto* error = std::get_if<std::string>(&outcome))
        throw std::runtime_error(*error);
    return std::move(std::get<T>(outcome));
}

} // namespace

SqlDatabase::SqlDatabase(sqlite3* db, QString path, std::shared_ptr<SerialExecutor> worker)
    : m_db(db), m_path(std::move(path)), m_worker(std::move(worker)) {
}

SqlDatabase::~SqlDatabase() {
    if (m_db) {
        sqlite3* db = m_db;
        m_worker->run([db] { sqlite3_close_v2(db); });
    }
}

QCoro::Task<SqlExecResult> SqlDatabase::execute(std::string sql, json::array params) {
    if (!m_db)
        throw std::runtime_error("la base de datos está cerrada");
    sqlite3* db = m_db;
    // The job is built before the co_await: GCC 12 destroys a capturing lambda temporary of a
    // co_await expression twice.
    auto job = [db, sql = std::move(sql), params = std::move(params)] {
        return runExecute(db, sql, params);
    };
    auto done = m_worker->run(std::move(job));
    co_return unwrap(co_await done);
}

QCoro::Task<json::array> SqlDatabase::select(std::string sql, json::array params) {
    if (!m_db)
        throw std::runtime_error("la base de datos está cerrada");
    sqlite3* db = m_db;
    auto job = [db, sql = std::move(sql), params = std::move(params)] {
        return runSelect(db, sql, params);
    };
    auto done = m_worker->run(std::move(job));
    co_return unwrap(co_await done);
}

QCoro::Task<> SqlDatabase::close() {
    if (!m_db)
        co_return;
    sqlite3* db = std::exchange(m_db, nullptr);
    auto job = [db] {
        sqlite3_close_v2(db);
    };
    auto done = m_worker->run(std::move(job));
    co_await done;
}

SqlService::SqlService(QString folder) : m_folder(std::move(folder)) {
}

SqlService::~SqlService() {
    m_state->worker->waitForIdle();
}

QCoro::Task<std::shared_ptr<SqlDatabase>> SqlService::load(QString connection) {
    static const QString kPrefix = QStringLiteral("sqlite:");
    if (!connection.startsWith(kPrefix))
        throw std::runtime_error("cadena de conexión no admitida: " + connection.toStdString());
    const QString name = connection.mid(kPrefix.size());
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(m_folder).filePath(name);
    // Only `state` is touched after the co_await: `this` may be gone by then.
    const std::shared_ptr<State> state = m_state;
    if (auto it = state->open.find(path); it != state->open.end())
        if (auto db = it->second.lock())
            co_return db;
    auto job = [path] {
        return openDatabase(path);
    };
    auto opening = state->worker->run(std::move(job));
    sqlite3* handle = unwrap(co_await opening);
    if (auto it = state->open.find(path); it != state->open.end())
        if (auto db = it->second.lock()) {
            // Another load finished first; keep one connection per file.
            state->worker->run([handle] { sqlite3_close_v2(handle); });
            co_return db;
        }
    auto db = std::make_shared<SqlDatabase>(handle, path, state->worker);
    state->open[path] = db;
    co_return db;
}

} // namespace host
