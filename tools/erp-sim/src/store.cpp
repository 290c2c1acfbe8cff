/*
 * Opens the sim's SQLite database by copying a prebuilt seed template into the data folder, or
 * reuses the folder's own database when its stored tag still matches. Templates are generated once
 * per build stamp, seed, catalog size and day, and cached in a per-user temporary directory. The
 * constructor chooses between copy and reuse and shifts the dates of a reused database, while a
 * reset restores today's template into the open connection. None of the functions here takes the
 * store's mutex, so holding it is up to the caller.
 */
#include "store.h"

#include "schema.h"
#include "security.h"
#include "seed.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace sim {

namespace {

// The user id in the name gives each user a separate directory, so accounts sharing one temp
// folder do not meet each other's file permissions.
fs::path cacheDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    return base / ("vdr-erp-sim-cache-" + std::to_string(::getuid()));
}

// Old templates (other days, older builds) are removed so the cache does not grow without end.
void pruneCache(const fs::path& dir, const std::string& keep) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().filename() == keep)
            continue;
        // Each entry gets its own error code: one that another process has just removed is skipped
        // and the sweep goes on. Temporary files left by an interrupted build age out here too.
        std::error_code ec2;
        const auto age = now - fs::last_write_time(entry.path(), ec2);
        if (!ec2 && age > std::chrono::hours(36))
            fs::remove(entry.path(), ec2);
    }
}

} // namespace

Store::Store(std::string dataDir, uint64_t seed, const std::string& executable, int centralCatalog)
    : m_dir(std::move(dataDir)), m_seed(seed), m_centralCatalog(centralCatalog > 0 ? centralCatalog : 0) {
    std::error_code ec;
    // The executable's modification time becomes part of the template name, so a rebuilt program
    // generates a new template. An unreadable time falls back to "0".
    const auto stamp = fs::last_write_time(executable, ec);
    m_executableStamp = ec ? "0" : std::to_string(stamp.time_since_epoch().count());

    fs::create_directories(m_dir);
    const fs::path dbPath = fs::path(m_dir) / "erp-sim.db";
    bool fresh = !fs::exists(dbPath);
    if (!fresh) {
        // A folder from another seed or an older layout starts over.
        try {
            // The tag was written into the template and travels with the copy. A missing row,
            // another tag or a database error all mean starting over.
            Db probe(dbPath.string());
            Stmt s = probe.prepare("SELECT value FROM kv WHERE key = 'schema'");
            fresh = !s.step() || s.str(0) != schemaTag();
        } catch (const DbError&) {
            fresh = true;
        }
        if (fresh) {
            // The probe is closed by now. The side files must go with the database, since SQLite
            // could otherwise take an old write-ahead log for the new file's.
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(dbPath.string() + suffix, ec);
        }
    }
    if (fresh)
        fs::copy_file(templatePath(), dbPath, fs::copy_options::overwrite_existing);
    m_db = std::make_unique<Db>(dbPath.string());
    m_db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY");
    if (!fresh)
        bringDatesForward();
}

// A kept data folder (the demo's) is moved forward by whole days when opened on a later day, so
// its dashboard still has sales today, yesterday and this week.
void Store::bringDatesForward() {
    const std::string seeded = kv("seeded_on");
    const auto from = parseIsoDate(seeded);
    const LocalDate to = today();
    // Nothing moves when the marker is missing or malformed, when it is already today, or when the
    // clock has gone backwards.
    if (!from || !(*from < to))
        return;
    int days = 0;
    // Steps through calendar days: seeded on 2024-03-01 and opened on 2024-03-04 gives 3, hence
    // the modifier '+3 days'. The cap bounds the loop for a very old marker.
    for (LocalDate d = *from; d < to && days < 100000; d = d.addDays(1))
        ++days;
    const std::string shift = "'+" + std::to_string(days) + " days'";
    TxGuard tx(*m_db, true);
    const std::pair<const char*, const char*> columns[] = {
        {"transactions", "transaction_date"}, {"transactions", "created_at"},
        {"transactions", "updated_at"},       {"payments", "paid_on"},
        {"payments", "created_at"},           {"cash_registers", "created_at"},
        {"cash_registers", "closed_at"},      {"terminal_charges", "created_at"}};
    for (const auto& [table, column] : columns)
        m_db->exec(std::string("UPDATE ") + table + " SET " + column + " = datetime(" + column + ", " +
                   shift + ") WHERE " + column + " IS NOT NULL");
    // The marker moves in the same transaction as the dates, so the next opening counts from today
    // and does not shift them twice.
    setKv("seeded_on", to.iso());
    tx.commit();
}

// With schema version 3 and seed 42 this gives "3/42", or "3/42/c500" for a catalog of 500. The
// build stamp is not included, so a rebuild alone does not discard a kept folder.
std::string Store::schemaTag() const {
    const std::string tag = std::to_string(kSchemaVersion) + "/" + std::to_string(m_seed);
    return m_centralCatalog ? tag + "/c" + std::to_string(m_centralCatalog) : tag;
}

std::string Store::templatePath() {
    const std::string day = today().iso();
    const std::string catalog = m_centralCatalog ? "-c" + std::to_string(m_centralCatalog) : std::string();
    const std::string name = "v" + std::to_string(kSchemaVersion) + "-" + m_executableStamp + "-seed" +
                             std::to_string(m_seed) + catalog + "-" + day + ".db";
    const fs::path dir = cacheDir();
    const fs::path path = dir / name;
    if (fs::exists(path))
        return path.string();
    fs::create_directories(dir);
    // Built under a private name and renamed into place, so sims starting together never see
    // half a template.
    const fs::path tmp = dir / (name + ".tmp-" + std::to_string(::getpid()) + "-" + randomHex(4));
    const auto started = std::chrono::steady_clock::now();
    {
        Db db(tmp.string());
        // Journalling is off for speed. A build that breaks halfway spoils only the privately
        // named file, which no other process opens as a template.
        db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        db.exec(kSchema);
        db.exec("BEGIN");
        generateDemo(db, m_seed, today(), m_centralCatalog ? m_centralCatalog : kDefaultCentralCatalog);
        db.run("INSERT INTO kv VALUES ('schema', ?)", schemaTag());
        // Indexes come after the rows, so they are built once instead of being updated on each
        // insert.
        db.exec(kIndexes);
        db.exec("COMMIT");
        db.exec("ANALYZE");
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    // A failed rename is acceptable if another process has already put the same template in place.
    if (ec) {
        fs::remove(tmp, ec);
        if (!fs::exists(path))
            throw std::runtime_error("cannot write the seed template in " + dir.string());
    }
    pruneCache(dir, name);
    std::fprintf(stderr, "erp-sim: demo business for seed %llu generated in %lld ms (cached for today)\n",
                 (unsigned long long)m_seed,
                 (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count());
    return path.string();
}

void Store::reset() {
    struct Session {
        std::string hash, createdAt;
        int64_t user;
    };
    std::vector<Session> sessions;
    {
        Stmt s = m_db->prepare("SELECT token_hash, user_id, created_at FROM tokens");
        while (s.step())
            sessions.push_back({s.str(0), s.str(2), s.i64(1)});
    }
    // Sessions are already in memory and the template exists before the restore replaces the
    // tables, so a failed build leaves the current data untouched.
    const std::string path = templatePath();
    m_db->restoreFrom(path);
    TxGuard tx(*m_db, true);
    for (const auto& session : sessions)
        m_db->run("INSERT OR REPLACE INTO tokens VALUES (?, ?, ?)", session.hash, session.user,
                  session.createdAt);
    tx.commit();
}

std::string Store::kv(const std::string& key) {
    Stmt s = m_db->query("SELECT value FROM kv WHERE key = ?", key);
    // A missing key reads as an empty string, the same as a stored empty value.
    return s.step() ? s.str(0) : std::string();
}

void Store::setKv(const std::string& key, const std::string& value) {
    m_db->run("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", key, value);
}

} // namespace sim
