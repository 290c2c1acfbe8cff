#include "lib/clock.h"

namespace vdr {

namespace {
std::function<qint64()>& source() {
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

Timings& timings() {
    static Timings t;
    return t;
}

} // namespace vdr
