/*
 * Checks that Boost.JSON and SQLite link and run, returning 0 only if an in-memory database opens.
 */
#include <boost/json.hpp>
#include <cstdio>
#include <sqlite3.h>

int main() {
    const auto doc = boost::json::parse(R"({"total": 1250})");
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open(":memory:", &db) == SQLITE_OK;
    // sqlite3_open can hand back a handle even on failure, so it is closed either way.
    sqlite3_close(db);
    std::printf("json %lld, sqlite %s %s\n", static_cast<long long>(doc.at("total").as_int64()),
                sqlite3_libversion(), opened ? "ok" : "failed");
    return opened ? 0 : 1;
}
