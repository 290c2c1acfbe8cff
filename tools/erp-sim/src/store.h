#pragma once

#include "db.h"
#include "util.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

// The sim's database: a copy of the seed template for (seed, today), kept in the data folder.
// One connection, used under one lock: requests are served one at a time against it.
class Store {
public:
    // `centralCatalog`: products of the central branch (0: the demo's default).
    Store(std::string dataDir, uint64_t seed, const std::string& executable, int centralCatalog = 0);

    Db& db() { return *m_db; }
    std::mutex& lock() { return m_lock; }
    uint64_t seed() const { return m_seed; }

    // Back to the seed (today's template); open sessions stay valid.
    void reset();

    std::string kv(const std::string& key);
    void setKv(const std::string& key, const std::string& value);

private:
    std::string templatePath(); // builds it on first use
    void bringDatesForward();
    std::string schemaTag() const; // version/seed, and the catalog size when not the default

    std::string m_dir;
    uint64_t m_seed;
    int m_centralCatalog;
    std::string m_executableStamp;
    std::unique_ptr<Db> m_db;
    std::mutex m_lock;
};

} // namespace sim
