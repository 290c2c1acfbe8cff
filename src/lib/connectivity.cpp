/*
 * Keeps one verdict on whether the ERP server answers. Health probes through check() may set it to
 * online or offline, while host events can only push it to offline, reset it to unknown or ask for
 * a probe. A probe's result is dropped when the address changed while it was out. Both coroutines
 * hold a QPointer to the store, since it may be destroyed while they are suspended. Events and the
 * timer have no effect until start() has run.
 */
#include "lib/connectivity.h"

#include "host/services.h"
#include "lib/api.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/logger.h"
#include "lib/runtime.h"
#include "lib/sync.h"

#include <QPointer>
#include <QTimer>

namespace vdr {

namespace {

void runCheck(QPointer<ConnectivityStore> store) {
    // check() itself does not throw; anything that escapes is a fault worth seeing in Diagnostics.
    if (store)
        runDetached(store->check(), QStringLiteral("connectivity"), QStringLiteral("Chequeo de salud"));
}

} // namespace

QString serverStateName(ServerState state) {
    switch (state) {
    case ServerState::Online:
        return QStringLiteral("online");
    case ServerState::Offline:
        return QStringLiteral("offline");
    case ServerState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

ConnectivityStore::ConnectivityStore(Runtime& runtime) : m_runtime(runtime) {
}

QCoro::Task<bool> ConnectivityStore::check() {
    QPointer<ConnectivityStore> self(this);
    Runtime* runtime = &m_runtime;
    // A probe sent at generation 3 that returns after serverChanged() made it 4 leaves the state,
    // the log and the sync alone.
    const quint64 generation = m_generation;
    const bool up = co_await runtime->get<ApiClient>().pingHealth();
    if (!self || generation != m_generation)
        co_return up; // the address changed meanwhile: this answer is about the other server

    // Compare with the state found now: overlapping probes each judge against the latest one.
    const ServerState previous = m_server;
    m_server = up ? ServerState::Online : ServerState::Offline;
    m_lastCheck = clock::nowMs();
    // Leaving Unknown is not logged, only a flip between online and offline.
    if (previous != ServerState::Unknown && previous != m_server)
        logger().warn(QStringLiteral("connectivity"), up ? QStringLiteral("Servidor recuperado → en línea")
                                                         : QStringLiteral("Servidor no responde → offline"));
    Q_EMIT changed();
    // Uses locals only, so no member is read after the changed() slots have run. Staying Online
    // starts no sync pass.
    if (up && previous != ServerState::Online)
        startSyncPass(*runtime);
    co_return up;
}

void ConnectivityStore::markDown() {
    // Further failures while offline stop here, so they neither move m_lastCheck nor emit
    // changed() again.
    if (m_server == ServerState::Offline)
        return;
    m_server = ServerState::Offline;
    m_lastCheck = clock::nowMs();
    Q_EMIT changed();
}

void ConnectivityStore::serverChanged() {
    // Bumped before the new probe starts, so that probe captures the new number and those still
    // out no longer match.
    ++m_generation;
    m_server = ServerState::Unknown;
    m_lastCheck.reset();
    Q_EMIT changed();
    runCheck(QPointer<ConnectivityStore>(this));
}

void ConnectivityStore::serverAnswered() {
    // A burst of answers while offline shares one probe. The flag does not hold back probes from
    // the timer or the online event.
    if (m_server != ServerState::Offline || m_answerProbe)
        return;
    // Set before the call because a QCoro task runs at once up to its first suspension. If it
    // finished without suspending, setting the flag afterwards would leave it stuck at true.
    m_answerProbe = true;
    probeAfterAnswer();
}

QCoro::Task<> ConnectivityStore::probeAfterAnswer() {
    QPointer<ConnectivityStore> self(this);
    try {
        co_await check();
    } catch (const std::exception& e) {
        // check() itself does not throw; anything here is a fault worth seeing in Diagnostics.
        logger().error(QStringLiteral("connectivity"), QString::fromUtf8(e.what()));
    }
    // Cleared after a failed probe too, otherwise later answers would never start another one.
    if (self)
        m_answerProbe = false;
}

void ConnectivityStore::start() {
    if (m_started)
        return;
    m_started = true;
    QPointer<ConnectivityStore> self(this);
    // The timer's first probe comes only after a full period, so one is started here.
    runCheck(self);
    host::Events& events = m_runtime.host().events();
    connect(&events, &host::Events::serverDown, this, &ConnectivityStore::markDown);
    connect(&events, &host::Events::online, this, [self] { runCheck(self); });
    connect(&events, &host::Events::offline, this, &ConnectivityStore::markDown);
    connect(&events, &host::Events::serverChanged, this, &ConnectivityStore::serverChanged);
    connect(&events, &host::Events::serverAnswered, this, &ConnectivityStore::serverAnswered);
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [self] { runCheck(self); });
    m_poll->start(timings().connectivityPollMs);
}

ConnectivityStore& useConnectivity() {
    return Runtime::current().get<ConnectivityStore>();
}

bool isServerOffline() {
    return useConnectivity().server() == ServerState::Offline;
}

void startConnectivity() {
    useConnectivity().start();
}

bool useOnline() {
    return Runtime::current().host().events().deviceOnline();
}

host::Events& deviceEvents() {
    return Runtime::current().host().events();
}

} // namespace vdr
