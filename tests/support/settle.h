#pragma once

#include "host/services.h"
#include "lib/outbox.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/runtime.h"
#include "lib/sync.h"
#include "support/await_task.h"

#include <QTest>

namespace vdr::test {

// Lets the current client's background work land before its services go away: a sync pass in
// progress, and database work queued behind the outbox's connection (each round drains one more
// step of chained work). A task whose service is destroyed under it would resume into freed memory.
inline void settleClient() {
    if (!Runtime::exists())
        return;
    for (int round = 0; round < 3; ++round) {
        (void)QTest::qWaitFor([] { return !useSync().syncing(); }, 10000);
        try {
            awaitTask(outbox().count());
        } catch (...) {
        }
        QTest::qWait(5);
    }
}

// Waits until the persisted query cache holds what the cache holds now, with no read in flight.
// The copy is written after a quiet spell, which a loaded machine can push back any amount.
inline bool waitForSavedQueryCache(int ms = 10000) {
    return QTest::qWaitFor(
        [] {
            if (!Runtime::exists())
                return false;
            bool fetching = false;
            queryClient().forEach([&](const QueryKey&, const QueryState& s) { fetching |= s.isFetching; });
            const auto stored =
                Runtime::current().host().localStorage().getItem(QString::fromLatin1(kQueryCacheStorageKey));
            return !fetching && stored && stored == serializeQueryCache(queryClient());
        },
        ms);
}

} // namespace vdr::test
