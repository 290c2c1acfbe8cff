/*
 * Keeps callbacks tied to their owners and asks each one afresh on every read.
 */
#include "lib/leave_guard.h"

#include <algorithm>

namespace vdr {

void LeaveGuards::add(QObject* owner, Stake stake) {
    m_stakes.emplace_back(owner, std::move(stake));
}

std::optional<QString> LeaveGuards::stakes() {
    // The pointer turns null when its owner is destroyed; purging first keeps callbacks from
    // running after that.
    std::erase_if(m_stakes, [](const auto& s) { return s.first.isNull(); });
    QStringList lines;
    for (const auto& [owner, stake] : m_stakes)
        if (const std::optional<QString> text = stake())
            lines << *text;
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

LeaveGuards& leaveGuards() {
    static LeaveGuards guards;
    return guards;
}

} // namespace vdr
