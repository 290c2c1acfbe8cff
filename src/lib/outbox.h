#pragma once

#include <QCoro/QCoroTask>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vdr {

class Runtime;

inline constexpr char kOutboxKindSell[] = "sell";
inline constexpr char kOutboxKindPayment[] = "payment";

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
};

// The persistent queue of sales and payments made without the server: the `outbox` table of
// vdr.offline.db, with the local-storage item "vdr.outbox.v1" as fallback while the database
// cannot be opened.
class Outbox {
public:
    explicit Outbox(Runtime& runtime);
    ~Outbox();

    QCoro::Task<qint64> enqueue(std::string kind, boost::json::value payload, boost::json::object meta,
                                std::optional<std::string> tenant);
    // Every item, oldest first (creation time, then id).
    QCoro::Task<std::vector<OutboxItem>> all();
    // Sets the status, adds one attempt, sets the error (cleared when none is given).
    QCoro::Task<> setStatus(qint64 id, std::string status, std::optional<std::string> error = std::nullopt);
    QCoro::Task<> remove(qint64 id);
    QCoro::Task<qint64> count();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

Outbox& outbox();

} // namespace vdr
