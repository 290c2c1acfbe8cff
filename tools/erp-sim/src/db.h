/*
 * Wraps SQLite so that callers pass SQL text with its values and get typed columns back, with
 * errors thrown as DbError. Db owns the connection and the compiled statements; a Stmt only
 * borrows one, binds values left to right, steps through the rows and resets it on destruction. A
 * Stmt must therefore not outlive its Db or a clearCache call. TxGuard brackets several such calls
 * in one transaction.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A prepared statement borrowed from the connection's cache; it is reset when it goes out of
// scope, so the same text can be prepared once and run many times.
class Stmt {
public:
    Stmt(sqlite3_stmt* s, sqlite3* db) : m_s(s), m_db(db) {}
    // Clearing the source leaves one owner to do the reset, and carrying m_next over lets binding
    // continue at the next parameter.
    Stmt(Stmt&& o) noexcept : m_s(o.m_s), m_db(o.m_db), m_next(o.m_next) { o.m_s = nullptr; }
    Stmt(const Stmt&) = delete;
    ~Stmt() {
        if (m_s) {
            sqlite3_reset(m_s);
            // A reset alone keeps the old values, which would leak into the next use of the same
            // text wherever a parameter is not bound again.
            sqlite3_clear_bindings(m_s);
        }
    }

    Stmt& bind(int64_t v) { return check(sqlite3_bind_int64(m_s, ++m_next, v)); }
    Stmt& bind(int v) { return bind(int64_t(v)); }
    Stmt& bind(long long v) { return bind(int64_t(v)); }
    Stmt& bind(unsigned v) { return bind(int64_t(v)); }
    Stmt& bind(double v) { return check(sqlite3_bind_double(m_s, ++m_next, v)); }
    Stmt& bind(bool v) { return bind(int64_t(v ? 1 : 0)); }
    Stmt& bind(std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may die before the
        // statement is stepped.
        return check(sqlite3_bind_text(m_s, ++m_next, v.data(), int(v.size()), SQLITE_TRANSIENT));
    }
    Stmt& bind(const std::string& v) { return bind(std::string_view(v)); }
    Stmt& bind(const char* v) { return v ? bind(std::string_view(v)) : bind(nullptr); }
    Stmt& bind(std::nullptr_t) { return check(sqlite3_bind_null(m_s, ++m_next)); }
    template <class T> Stmt& bind(const std::optional<T>& v) { return v ? bind(*v) : bind(nullptr); }
    Stmt& blob(const std::string& bytes) {
        return check(sqlite3_bind_blob(m_s, ++m_next, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT));
    }

    // Binds in argument order: on a fresh statement args(7, "x") puts 7 in ?1 and "x" in ?2.
    template <class... A> Stmt& args(A&&... a) {
        (bind(std::forward<A>(a)), ...);
        return *this;
    }

    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw DbError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
    }
    void run() {
        while (step()) {
        }
    }

    bool null(int c) const { return sqlite3_column_type(m_s, c) == SQLITE_NULL; }
    int64_t i64(int c) const { return sqlite3_column_int64(m_s, c); }
    double dbl(int c) const { return sqlite3_column_double(m_s, c); }
    std::string str(int c) const {
        // The text call comes before sqlite3_column_bytes because it may convert the value, and
        // the length must be that of the converted text. NULL comes back as an empty string;
        // optStr keeps the two apart.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(m_s, c));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_s, c))) : std::string();
    }
    std::optional<int64_t> optI64(int c) const { return null(c) ? std::nullopt : std::optional(i64(c)); }
    std::optional<std::string> optStr(int c) const { return null(c) ? std::nullopt : std::optional(str(c)); }
    std::string bytes(int c) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(m_s, c));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_s, c))) : std::string();
    }

private:
    Stmt& check(int rc) {
        // Numbered parameters (?3) may be left out of a statement built from optional filters;
        // binding them is then a no-op rather than an error.
        if (rc != SQLITE_OK && rc != SQLITE_RANGE)
            throw DbError(std::string("sqlite bind: ") + sqlite3_errmsg(m_db));
        return *this;
    }
    sqlite3_stmt* m_s;
    sqlite3* m_db;
    // Index of the last parameter bound. It is raised before each bind, since SQLite counts from
    // 1, and it advances even when the parameter is absent, so later values keep their numbers.
    int m_next = 0;
};

// One connection with its statement cache. Two live Stmts made from the same SQL text share one
// compiled statement, so binding, stepping or destroying one disturbs the other; let the first go
// out of scope before preparing that text again.
class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;

    void exec(const std::string& sql);
    Stmt prepare(const std::string& sql);
    template <class... A> Stmt query(const std::string& sql, A&&... a) {
        Stmt s = prepare(sql);
        s.args(std::forward<A>(a)...);
        return s;
    }
    template <class... A> void run(const std::string& sql, A&&... a) {
        query(sql, std::forward<A>(a)...).run();
    }
    // Reads the first column of the first row. No row and a NULL value both give nullopt, so a SUM
    // over no rows does too.
    template <class... A> std::optional<int64_t> scalar(const std::string& sql, A&&... a) {
        Stmt s = query(sql, std::forward<A>(a)...);
        if (!s.step() || s.null(0))
            return std::nullopt;
        return s.i64(0);
    }
    int64_t lastId() const { return sqlite3_last_insert_rowid(m_db); }
    int changes() const { return sqlite3_changes(m_db); }
    sqlite3* raw() const { return m_db; }

    // Replaces this database's whole content with another file's (the seed template).
    void restoreFrom(const std::string& path);
    void clearCache();

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_cache;
};

// Runs a block inside one transaction; rolls back when it throws.
class TxGuard {
public:
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not midway through the block.
    TxGuard(Db& db, bool write) : m_db(db) { m_db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() {
        m_db.exec("COMMIT");
        // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
        m_done = true;
    }
    ~TxGuard() {
        // Uses the raw call because Db::exec throws on failure, which a destructor must not do
        // while an exception is unwinding.
        if (!m_done)
            sqlite3_exec(m_db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    Db& m_db;
    bool m_done = false;
};

} // namespace sim
