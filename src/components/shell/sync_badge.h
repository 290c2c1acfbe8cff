#pragma once

#include "lib/connectivity.h"

#include <QPushButton>
#include <QTimer>
#include <optional>

namespace vdr {

// How the badge looks for a server state and a sync state.
struct SyncBadgeLook {
    enum class Tone { Green, Amber, Red };
    Tone tone = Tone::Green;
    QString icon; // a name of the icon font
    QString text;
    bool pressable = false;
    bool spinning = false;
};
// A damage notice (a damaged offline database was found at this start) stays in sight for the
// rest of the run, but while a pass runs.
SyncBadgeLook syncBadgeLook(ServerState server, qint64 pending, bool syncing,
                            const std::optional<QString>& damageNotice = std::nullopt);

// The header's pill that shows whether the ERP server answers and what waits in the outbox.
// Pressed, it checks the server and starts a sync pass at once.
class SyncBadge : public QPushButton {
    Q_OBJECT
public:
    explicit SyncBadge(QWidget* parent = nullptr);
    const SyncBadgeLook& look() const { return m_look; }

private:
    void refresh();
    void paintIcon();
    void press();

    SyncBadgeLook m_look;
    QTimer m_spin;
    int m_angle = 0;
};

} // namespace vdr
