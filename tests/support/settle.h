#pragma once

#include "lib/outbox.h"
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

} // namespace vdr::test
