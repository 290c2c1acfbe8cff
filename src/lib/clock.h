#pragma once

#include "lib/settings.h"

#include <QDateTime>
#include <functional>

namespace vdr {

// "Now" for the whole client, so tests can set the clock. The wall clock says what time it is and
// can be set back or forward at any moment; ages within a run are measured on the monotonic one,
// which only moves forward.
namespace clock {
qint64 nowMs();
QDateTime now();                                    // local time
void setForTesting(std::function<qint64()> source); // empty function: back to the system clock
// Milliseconds since some fixed point of this run; never goes back.
qint64 monotonicMs();
void setMonotonicForTesting(std::function<qint64()> source); // empty function: the system's
} // namespace clock

// Intervals the client runs on. Tests may shorten them; the product never changes them.
struct Timings {
    int requestTimeoutMs = 20000;
    int retryBackoffMs = 300;
    int healthTimeoutMs = settings::kHealthTimeoutDefaultMs; // while the setting holds none
    int connectivityPollMs = 20000;
    int syncPollMs = 60000;
    int queryPersistDelayMs = 800;
    int liveStockMs = 8000;
};
Timings& timings();

} // namespace vdr
