#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class QTimer;

namespace vdr {

class Runtime;

enum class ServerState { Unknown, Online, Offline };
// "unknown", "online" or "offline".
QString serverStateName(ServerState state);

// The ERP server's reachability as last determined (`useConnectivity`): refreshed by health probes
// at start, every 20 s and when the device's network returns; flipped to offline at once by a
// failed request or the device going offline. A probe that finds the server after it was not
// known reachable starts a sync pass. When the ERP address changes the state goes back to unknown
// and a probe starts at once; a request answered while offline also starts one at once.
class ConnectivityStore : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityStore(Runtime& runtime);
    ~ConnectivityStore() override = default;

    ServerState server() const { return m_server; }
    std::optional<qint64> lastCheck() const { return m_lastCheck; }

    // Probes now; answers the probe's result. Probes may overlap: each compares with the state it
    // finds when it completes.
    QCoro::Task<bool> check();
    // Declares the server unreachable now (no log, no probe).
    void markDown();
    // Wires the probes and listeners once (boot order step 4).
    void start();
    // The ERP address changed: what we knew described the other server.
    void serverChanged();
    // A request got an answer. Leaving offline is still a probe's decision; this only makes the
    // probe come now rather than at the next period.
    void serverAnswered();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> probeAfterAnswer();

    Runtime& m_runtime;
    ServerState m_server = ServerState::Unknown;
    // Bumped on every change of address; a probe that started before it judges the old server.
    quint64 m_generation = 0;
    bool m_answerProbe = false; // a probe started by an answer is out
    std::optional<qint64> m_lastCheck;
    bool m_started = false;
    QTimer* m_poll = nullptr;
};

ConnectivityStore& useConnectivity();
// True only when the server is known offline ("unknown" is not offline).
bool isServerOffline();
void startConnectivity();
// The device's own network state (not the ERP server's). Screens that show it follow the
// host::Events signals online() and offline() (see deviceEvents()).
bool useOnline();

} // namespace vdr

namespace host {
class Events;
}

namespace vdr {
// The device network events screens subscribe to for useOnline().
host::Events& deviceEvents();
} // namespace vdr
