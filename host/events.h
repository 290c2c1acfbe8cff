#pragma once

#include <QObject>

class QNetworkInformation;

namespace host {

// Window-level events of the client: the ERP client's "server down" and "server answered", the
// settings store's "server changed" (the ERP address was switched), and the device's network
// going up or down (from QNetworkInformation; without a backend the device counts as online).
class Events : public QObject {
    Q_OBJECT
public:
    explicit Events(bool watchDevice = true, QObject* parent = nullptr);

    bool deviceOnline() const { return m_deviceOnline; }
    void raiseServerDown() { Q_EMIT serverDown(); }
    void raiseServerAnswered() { Q_EMIT serverAnswered(); }
    void raiseServerChanged() { Q_EMIT serverChanged(); }

    // For tests and for the platform watcher: changes the device state and emits online/offline.
    void setDeviceOnline(bool online);

Q_SIGNALS:
    void serverDown();
    void serverAnswered();
    void serverChanged();
    void online();
    void offline();

private:
    bool m_deviceOnline = true;
};

} // namespace host
