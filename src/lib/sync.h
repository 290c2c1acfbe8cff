#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QTimer;

namespace vdr {

class Runtime;
struct OutboxItem;

// Sends one queued item of a kind: the payload as the request body, the routing data for the path.
// Throws OfflineError when the connection drops, anything else when the server refuses it.
using ReplayHandler = std::function<QCoro::Task<>(boost::json::value payload, boost::json::object meta)>;

// The sync engine (`useSync`): drains the outbox oldest first when the server can be reached,
// removes an item only once the server confirmed it, keeps a refused one as failed, and stops at
// the first lost connection. One pass runs at a time.
//
// An item is replayed only under the session that queued it: a session token must be stored and
// the stored tenant must equal the item's (none matching none). Other items stay queued untouched
// and still count in pending().
class SyncStore : public QObject {
    Q_OBJECT
public:
    explicit SyncStore(Runtime& runtime);
    ~SyncStore() override;

    // Items in the outbox, whatever their status, as last counted.
    qint64 pending() const { return m_pending; }
    bool syncing() const { return m_syncing; }
    // Message of the last refused item of the current or last pass.
    const std::optional<QString>& lastError() const { return m_lastError; }

    QCoro::Task<> refreshCount();
    // One pass; returns at once when a pass is already running.
    QCoro::Task<> sync();
    // Wires the engine once (boot order step 5): count, a first pass, a pass on every device
    // "online" event and every 60 s while the device has a network.
    void start();

    // Kind → handler. Adding an offline-capable operation is one entry.
    std::map<std::string, ReplayHandler>& handlers() { return m_handlers; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> replayable(const OutboxItem& item);

    Runtime& m_runtime;
    qint64 m_pending = 0;
    bool m_syncing = false;
    std::optional<QString> m_lastError;
    int m_lastHeldBack = 0; // items of another session seen by the last pass
    std::map<std::string, ReplayHandler> m_handlers;
    bool m_started = false;
    QTimer* m_poll = nullptr;
};

SyncStore& useSync();
void startSync();
// Starts a pass without waiting for it (its failures are logged).
void startSyncPass(Runtime& runtime);
// Recounts the outbox without waiting (screens call it right after they queued something).
void refreshSyncCount();

} // namespace vdr
