/*
 * Opens one SQLite connection, keeps its compiled statements keyed by SQL text, and can overwrite
 * the whole database from another file. A statement compiled on first use stays cached until
 * clearCache, which the destructor and restoreFrom both run before they go on to the connection.
 */
#include "db.h"

namespace sim {

Db::Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied before
        // the close, and the close is needed here because a throwing constructor never reaches the
        // destructor.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DbError("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 5000);
}

Db::~Db() {
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    clearCache();
    sqlite3_close(m_db);
}

void Db::clearCache() {
    for (auto& [_, s] : m_cache)
        sqlite3_finalize(s);
    m_cache.clear();
}

void Db::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw DbError("sqlite: " + msg);
    }
}

Stmt Db::prepare(const std::string& sql) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK)
            throw DbError(std::string("sqlite prepare: ") + sqlite3_errmsg(m_db) + " in: " + sql);
        // Reached only after a successful compile, so a failing text is never cached.
        it = m_cache.emplace(sql, s).first;
    }
    return Stmt(it->second, m_db);
}

void Db::restoreFrom(const std::string& path) {
    // Any Stmt still alive here would be left pointing at a finalized statement.
    clearCache();
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(path.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(src);
        throw DbError("cannot open template " + path);
    }
    sqlite3_backup* b = sqlite3_backup_init(m_db, "main", src, "main");
    if (!b) {
        sqlite3_close(src);
        throw DbError(std::string("backup: ") + sqlite3_errmsg(m_db));
    }
    sqlite3_backup_step(b, -1);
    const int rc = sqlite3_backup_finish(b);
    sqlite3_close(src);
    if (rc != SQLITE_OK)
        throw DbError(std::string("backup: ") + sqlite3_errmsg(m_db));
}

} // namespace sim
