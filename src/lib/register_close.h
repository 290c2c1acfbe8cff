#pragma once

// Closing the cash register on the server with the counted cash. When the server cannot be told
// now, the close waits in the outbox (with the printed summary, which stays printable until the
// close is sent) and goes out in order with the register's queued sales. Nothing may close that
// register on the server without its amount first: an opening sends the waiting close before it.

#include "lib/money.h"
#include "lib/outbox.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <stdexcept>
#include <vector>

namespace vdr {

// The outbox kind of a register close that waits for the server: the payload is the close body,
// the routing data `registerId` and the printed summary (`summary`).
inline constexpr char kOutboxKindRegisterClose[] = "register-close";

// What the cashier is told when the close waits for the server.
QString registerCloseQueuedText();

enum class RegisterCloseOutcome {
    Sent,    // the server recorded the close
    Queued,  // kept in the outbox; sent on reconnection
    Refused, // the server answered no (already closed, not found): nothing to resend
};

// Closes the register on the server with the counted cash, or queues the close when the server is
// known to be offline, cannot be reached, or cannot take it now (5xx, 429). Throws only when a
// close that had to be queued could not be stored.
QCoro::Task<RegisterCloseOutcome> closeRegisterOrQueue(qint64 registerId, Money counted,
                                                       boost::json::object summary);

// The queued closes that a pass under the current session sends and that the server has not
// refused, oldest first.
QCoro::Task<std::vector<OutboxItem>> waitingRegisterCloses();

// A queued close still waits after a pass: the previous register must not be closed on the server
// without its amount, so nothing is opened yet.
class RegisterCloseWaiting : public std::runtime_error {
public:
    RegisterCloseWaiting();
};

// Sends the waiting closes (after a pass already running, one pass of its own). Throws
// RegisterCloseWaiting when one is still queued afterwards.
QCoro::Task<> sendWaitingCloses();

} // namespace vdr
