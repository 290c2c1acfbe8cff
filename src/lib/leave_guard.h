#pragma once

// What leaving the current work would put at stake. A screen that holds something that must not
// be dropped silently (a card charge approved whose sale is not recorded, a terminal request
// waiting for its answer) registers a stake for as long as it lives; leaving the point of sale,
// signing out and closing the window read them and ask first.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

class LeaveGuards {
public:
    using Stake = std::function<std::optional<QString>()>;
    // The stake counts while `owner` lives.
    void add(QObject* owner, Stake stake);
    // Every stake in force, one per line; none when nothing is at stake.
    std::optional<QString> stakes();

private:
    std::vector<std::pair<QPointer<QObject>, Stake>> m_stakes;
};

LeaveGuards& leaveGuards();

} // namespace vdr
