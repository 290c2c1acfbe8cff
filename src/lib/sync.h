#pragma once

#include "host/abort_signal.h"
#include "lib/api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QTimer;

namespace vdr {

class Runtime;
struct OutboxItem;

// Where and as whom one item is replayed: the server and session it was checked against, and the
// pass's cancellation of this send.
struct ReplayTarget {
    ApiSession session;
    host::AbortSignalPtr signal;
};

// The server answered with a success status but not as the ERP does (a maintenance page, an empty
// body): the write is not confirmed and the item waits.
class ForeignAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends one queued item of a kind: the payload as the request body, the routing data for the
// path, to the target's server and session. Answers the server's answer. Throws OfflineError when
// no answer came, ForeignAnswer for an answer that is not the ERP's, anything else when the server
// refuses the item.
using ReplayHandler = std::function<QCoro::Task<boost::json::value>(
    boost::json::value payload, boost::json::object meta, ReplayTarget target)>;

// The sync engine (`useSync`): drains the outbox in the order it was queued when the server can be
// reached, removes an item only once the server confirmed it, keeps a refused one as failed, and
// ends the pass at the first sign that the server cannot take more (no answer, a 5xx or 429, an
// answer that is not the ERP's). One pass runs at a time, and no send outlives its deadline.
//
// An item is replayed only to the server it was queued for and under the session that queued it:
// a session token must be stored and the stored tenant must equal the item's (none matching none).
// Each item is sent with exactly the server, token and tenant it was checked against; when the
// session changes during a pass, the pass ends. Other items stay queued untouched, count in
// pending() and in held().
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
    // Set when this start found the offline database damaged: what was recovered from it, in
    // words for the cashier.
    const std::optional<QString>& damageNotice() const { return m_damageNotice; }
    // Items the last pass kept back because they belong to another server or session.
    int held() const { return m_held.otherServer + m_held.otherSession; }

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
    enum class Step { Next, EndPass };
    struct Held {
        int otherServer = 0;
        int otherSession = 0;
        std::vector<std::string> servers; // the other servers, each once
    };

    QCoro::Task<> runPass();
    QCoro::Task<std::optional<std::vector<OutboxItem>>> readQueue();
    std::vector<OutboxItem> keepBack(std::vector<OutboxItem> items, const ApiSession& session);
    void reportHeld(Held held);
    QCoro::Task<bool> sessionStill(const ApiSession& session);
    QCoro::Task<Step> replayItem(const OutboxItem& item, const ApiSession& session);
    QCoro::Task<boost::json::value> send(const OutboxItem& item, const ApiSession& session);
    QCoro::Task<Step> settleFailure(const OutboxItem& item, std::exception_ptr failure);
    QCoro::Task<> linkToRegister(const OutboxItem& item, const boost::json::value& answer,
                                 const ApiSession& session);
    QCoro::Task<> finishPass();
    void takeDamageNotice();

    Runtime& m_runtime;
    qint64 m_pending = 0;
    bool m_syncing = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_damageNotice;
    Held m_held;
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

// How long one send of a pass may take before the pass gives up on it: the request time-out and
// a margin, so a stalled answer ends as unreachable even where the request's own deadline fails.
int replayDeadlineMs();

} // namespace vdr
