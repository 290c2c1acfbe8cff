#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vdr {

class Runtime;

inline constexpr char kOutboxKindSell[] = "sell";
inline constexpr char kOutboxKindPayment[] = "payment";

// Local-storage item that holds the queue while the offline database cannot be opened.
inline constexpr char kOutboxFallbackKey[] = "vdr.outbox.v1";

// One queued sale or payment.
struct OutboxItem {
    qint64 id = 0;
    std::string kind;                  // "sell" or "payment" (anything else is kept and fails on replay)
    boost::json::value payload;        // the request body, exactly as it would have been sent
    boost::json::object meta;          // routing data: {"transactionId": N} for a payment
    std::optional<std::string> tenant; // tenant of the session that queued it
    qint64 createdAt = 0;              // ms since the epoch
    std::string status = "pending";    // "pending", "syncing" or "failed"
    int attempts = 0;
    std::optional<std::string> error;
    // The ERP origin that was in use when the item was queued: it is replayed only there. None
    // only for an item queued by an older version that is still in the fallback store.
    std::optional<std::string> server;
    // A sale: the cash register that was open on this device when it was queued.
    std::optional<qint64> registerId;
    // Set on items that live in the fallback store: identifies the item across its move into the
    // database, where it gets a new id.
    std::optional<std::string> carryKey;
};

// The item in its stored JSON form (`createdAt`; `error`, `server` and `registerId` left out when
// none), as logged and as the fallback store keeps it.
boost::json::object toJson(const OutboxItem& item);

// Queued items read back from a damaged offline database. The damaged file is kept aside as
// `copy` (its file name, in the database's folder) and never deleted.
struct OutboxRecovery {
    QString copy;
    qint64 items = 0; // recovered and queued again
    qint64 sales = 0; // of them, sales
    qint64 at = 0;    // ms since the epoch
};

// What the cashier is told of it, e.g. "Base local dañada: se recuperaron 3 ventas pendientes;
// copia guardada."
QString damageNotice(const OutboxRecovery& recovery);

// The persistent queue of sales and payments made without the server: the `outbox` table of
// vdr.offline.db, with the local-storage item "vdr.outbox.v1" as fallback while the database
// cannot be opened. Items written to the fallback are moved into the table once it opens, each
// exactly once even if the program dies half-way through the move.
//
// Calls are served one at a time in the order they were made, so a move, a read-modify-write of
// the fallback list, or a statement never interleaves with another call.
class Outbox {
public:
    explicit Outbox(Runtime& runtime);
    ~Outbox();

    // Answers when the item is durable (committed, or written through to the fallback file). The
    // item records the ERP origin in use now.
    QCoro::Task<qint64> enqueue(std::string kind, boost::json::value payload, boost::json::object meta,
                                std::optional<std::string> tenant,
                                std::optional<qint64> registerId = std::nullopt);
    // Every item in the order it was queued (increasing id; the clock may have been set back).
    QCoro::Task<std::vector<OutboxItem>> all();
    // Sets the status, adds one attempt, sets the error (cleared when none is given).
    QCoro::Task<> setStatus(qint64 id, std::string status, std::optional<std::string> error = std::nullopt);
    QCoro::Task<> remove(qint64 id);
    QCoro::Task<qint64> count();

    // The same for an item read by all(): also right when the item was read from the fallback
    // store and has since moved into the database under another id.
    QCoro::Task<> setStatus(OutboxItem item, std::string status,
                            std::optional<std::string> error = std::nullopt);
    QCoro::Task<> remove(OutboxItem item);

    // A damaged database was found at this start and its queue recovered (none otherwise). Known
    // once the queue has been opened.
    const std::optional<OutboxRecovery>& recoveredNow() const;
    // Every recovery made on this device, the latest first.
    QCoro::Task<std::vector<OutboxRecovery>> recoveries();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

Outbox& outbox();

} // namespace vdr
