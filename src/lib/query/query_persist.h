#pragma once

#include "lib/query/query_client.h"

#include <QString>
#include <optional>
#include <string_view>

namespace vdr {

// The persisted copy of the query cache: one local-storage item holding a JSON array of
// {key, data, at, server, tenant, user}, restored at start so that screens paint at once from the last run.
// Only entries of the server in use are restored: testing data must never pass for production
// data. Entries that name no server (an earlier version's copy) are not restored either.
inline constexpr char kQueryCacheStorageKey[] = "vdr.query-cache.v1";
inline constexpr qint64 kQueryCacheMaxAgeMs = 86400000; // one day
inline constexpr qsizetype kQueryCacheMaxChars = 4000000;

// Money-sensitive scopes that are never written (nor restored).
bool isVolatileQueryScope(const QueryKey& key);

// Restores the persisted entries at most one day old that name their server; answers how many.
// They come into sight once the server in use is known, and only that server's (see
// QueryClient::useServer). Unreadable, oversized or ill-shaped text ends the restore silently
// (entries already restored stay).
int hydrateQueryCache(QueryClient& client);
// From then on, rewrites the persisted copy 800 ms after each burst of changes.
void persistQueryCache(QueryClient& client);
// Asks which server is in use, so the restored entries of that server come into sight even
// before any screen fetches. Never throws.
QCoro::Task<> learnQueryServer(QueryClient& client);

// The two halves, apart from the storage (tests and benchmarks use them).
int restoreQueryCache(QueryClient& client, std::string_view text, qint64 now);
// The text to store, or nothing when it would reach the size limit. Entries whose server is not
// known are left out: no run could restore them.
std::optional<QString> serializeQueryCache(const QueryClient& client);
// Writes the persisted copy now (the debounced save calls it).
void saveQueryCache(QueryClient& client);

} // namespace vdr
