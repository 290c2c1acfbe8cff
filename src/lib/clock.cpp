/*
 * Serves the wall clock and the monotonic clock, each with a replaceable source kept in a
 * function-local static. The source is looked up on every read, so one installed by a test takes
 * effect at the next call.
 */
#include "lib/clock.h"

#include <chrono>

namespace vdr {

namespace {
std::function<qint64()>& source() {
    static std::function<qint64()> s;
    return s;
}
std::function<qint64()>& monotonicSource() {
    static std::function<qint64()> s;
    return s;
}
} // namespace

qint64 clock::nowMs() {
    const auto& s = source();
    return s ? s() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime clock::now() {
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

void clock::setForTesting(std::function<qint64()> s) {
    source() = std::move(s);
}

qint64 clock::monotonicMs() {
    if (const auto& s = monotonicSource())
        return s();
    using namespace std::chrono;
    // The epoch of steady_clock is arbitrary, so only the difference between two readings means
    // anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void clock::setMonotonicForTesting(std::function<qint64()> s) {
    monotonicSource() = std::move(s);
}

Timings& timings() {
    static Timings t;
    return t;
}

} // namespace vdr
