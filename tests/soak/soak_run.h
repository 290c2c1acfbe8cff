#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace vdr::soak {

struct Options {
    int n = 1000;   // sales and payments to charge (every fourth a payment)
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
    int drainMs = 60000;
};

// The client run: charges items [from, n) and syncs in the background ("charge"), or syncs until
// the queue is empty ("drain"). Exit 0 when done, 3 when the queue did not empty in time.
int runClient(const Options& options);
// Starts the servers, runs, kills and restarts the client, and reckons. Exit 1 on any fault.
int runCoordinator(const Options& options);

} // namespace vdr::soak
