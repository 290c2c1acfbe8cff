#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace vdr::soak {

// What item `index` of a run is: mostly sales; every fourth a payment; among the rest a held sale
// finished, the register closed with its counted cash (and another opened), a purchase and a
// stock transfer.
enum class ItemKind { Sell, Payment, Held, Close, Purchase, Transfer };
inline ItemKind itemKind(int index, bool payments) {
    if (index % 4 == 3 && payments)
        return ItemKind::Payment;
    if (index % 20 == 1)
        return ItemKind::Held;
    switch (index % 40) {
    case 10:
        return ItemKind::Close;
    case 22:
        return ItemKind::Purchase;
    case 30:
        return ItemKind::Transfer;
    default:
        return ItemKind::Sell;
    }
}

struct Options {
    int n = 1000;   // items to charge (see itemKind)
    int kills = 20; // SIGKILLs of the client run
    uint64_t seed = 1;
    bool verbose = false;

    // The client run's own options, set by the coordinator.
    QString child; // "charge" or "drain"
    QString root;  // data folders, ledger and credential file
    QString originA, originB;
    int from = 0;
    qint64 product = 0, variation = 0; // an untracked product: sales never run out of stock
    std::vector<qint64> dueSales;      // credit sales that take the payments
    // Sales another cashier suspended at branch 1, per server; held item i finishes number i / 20.
    std::vector<qint64> heldA, heldB;
    qint64 supplier = 0;                               // the purchases' supplier
    qint64 transferProduct = 0, transferVariation = 0; // a tracked product every branch stocks
    int drainMs = 60000;
};

// The client run: charges items [from, n) and syncs in the background ("charge"), or syncs until
// the queue is empty ("drain"). Exit 0 when done, 3 when the queue did not empty in time.
int runClient(const Options& options);
// Starts the servers, runs, kills and restarts the client, and reckons. Exit 1 on any fault.
int runCoordinator(const Options& options);

} // namespace vdr::soak
