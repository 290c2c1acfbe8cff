/*
 * Turns Qt's reachability reports into online and offline signals. The constructor takes the first
 * reading silently; later reports pass through setDeviceOnline, which drops repeats, so a signal
 * marks a real change.
 */
#include "host/events.h"

#include <QNetworkInformation>

namespace host {

Events::Events(bool watchDevice, QObject* parent) : QObject(parent) {
    if (!watchDevice || !QNetworkInformation::loadDefaultBackend())
        return;
    auto* info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    // Only a positive "disconnected" counts as offline; unknown means we cannot tell.
    m_deviceOnline = info->reachability() != QNetworkInformation::Reachability::Disconnected;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
                setDeviceOnline(r != QNetworkInformation::Reachability::Disconnected);
            });
}

void Events::setDeviceOnline(bool online) {
    if (online == m_deviceOnline)
        return;
    // Stored before the signal goes out, so a slot that asks deviceOnline() already sees the new
    // state.
    m_deviceOnline = online;
    if (online)
        Q_EMIT this->online();
    else
        Q_EMIT offline();
}

} // namespace host
