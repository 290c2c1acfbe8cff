#pragma once

// What this device sold into the register it has open: every sale it recorded online or kept in
// the outbox since the register was opened, with its payments and change. The register's close
// counts the drawer against it, and the printed summary lists it. It is the device's own view:
// sales made at another till or replayed from the outbox are the server's business.
//
// It is kept in local storage for the one register the device has open, stamped with that
// register's identity (server id, branch, opening time, business and server), so a restart keeps
// it and a tally left from another register is never mixed into this one.

#include "features/pos/payment_model.h"
#include "lib/erp/sales.h"
#include "lib/money.h"
#include "lib/pos_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace vdr {

class Runtime;

inline constexpr char kRegisterTallyKey[] = "vdr.register-tally.v1";

struct TallyPayment {
    QString method; // cash, card, custom_pay_1…
    QString label;  // as the receipt shows it
    Money amount;
    bool operator==(const TallyPayment&) const = default;
};

struct TallySale {
    std::string key;     // the sale's idempotency key; empty for a finished held sale (it has none)
    bool queued = false; // kept in the outbox when it was charged
    std::vector<TallyPayment> payments;
    Money change; // handed back in cash
    bool operator==(const TallySale&) const = default;
};

// The sale as the checkout sent it. Labels come from the methods offered; a method without an
// option shows its own name, as on the receipt.
TallySale tallySaleOf(const SellInput& sale, bool queued, const std::vector<MethodOption>& methods);

struct MethodTotal {
    QString method;
    QString label;
    Money amount;
    bool operator==(const MethodTotal&) const = default;
};

struct RegisterTotals {
    int sales = 0;
    int queued = 0; // of them, charged while the server could not be reached
    // Per method in the order first taken; cash is net of the change handed back, so it says
    // what the drawer gained (negative when a card overpayment was returned in cash).
    std::vector<MethodTotal> byMethod;
    Money cashTaken;
};

RegisterTotals totalsOf(const std::vector<TallySale>& sales);

// Keyed by the register; one register at a time on a device.
class RegisterTally {
public:
    explicit RegisterTally(Runtime& runtime);

    // The sales recorded for this register (none when what is kept belongs to another one).
    std::vector<TallySale> sales(const OpenRegister& reg) const;
    // Adds a sale; one already recorded under the same key is not counted again. Completes once
    // it is on disk; a write failure is logged, never thrown: the sale itself is safe elsewhere.
    QCoro::Task<> record(OpenRegister reg, TallySale sale);
    // The register closed: nothing is kept.
    QCoro::Task<> clear();
    // How many of this register's queued sales the outbox still holds (not yet on the server).
    QCoro::Task<int> stillQueued(OpenRegister reg);

private:
    Runtime& m_runtime;
};

RegisterTally& registerTally();

} // namespace vdr
