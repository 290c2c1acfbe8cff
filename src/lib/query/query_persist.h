#pragma once

#include "lib/query/query_client.h"

#include <QString>
#include <optional>
#include <string_view>

namespace vdr {

// The persisted copy of the query cache: one local-storage item holding a JSON array of
// {key, data, at}, restored at start so that screens paint at once from the last run.
inline constexpr char kQueryCacheStorageKey[] = "vdr.query-cache.v1";
inline constexpr qint64 kQueryCacheMaxAgeMs = 86400000; // one day
inline constexpr qsizetype kQueryCacheMaxChars = 4000000;

// Money-sensitive scopes that are never written (nor restored).
bool isVolatileQueryScope(const QueryKey& key);

// Restores the persisted entries at most one day old; answers how many. Unreadable, oversized or
// ill-shaped text ends the restore silently (entries already restored stay).
int hydrateQueryCache(QueryClient& client);
// From then on, rewrites the persisted copy 800 ms after each burst of changes.
void persistQueryCache(QueryClient& client);

// The two halves, apart from the storage (tests and benchmarks use them).
int restoreQueryCache(QueryClient& client, std::string_view text, qint64 now);
// The text to store, or nothing when it would reach the size limit.
std::optional<QString> serializeQueryCache(const QueryClient& client);
// Writes the persisted copy now (the debounced save calls it).
void saveQueryCache(QueryClient& client);

} // namespace vdr
