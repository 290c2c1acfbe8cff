#pragma once

// The soak's ledger and its reckoning: what the client told the cashier about each sale and
// payment, compared with what each server recorded. Plain C++ so a unit test can check the
// reckoning on small made-up ledgers.
//
// Ledger lines, appended by the client run one write at a time (a kill can cut only the last):
//   begin <index> <sell|payment> <A|B> <idempotency key>   before the call
//   done <index> <online|offline|unconfirmed>                the cashier was told it worked
//   refused <index> <message>                                the cashier was told it failed

#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vdr::soak {

struct LedgerItem {
    enum class State { Begun, Charged, Refused };
    int index = 0;
    std::string kind;
    char server = 'A';
    std::string key;
    State state = State::Begun;
    std::string outcome; // for Charged: online, offline or unconfirmed; for Refused: the message
};

using Ledger = std::map<int, LedgerItem>;

inline Ledger readLedger(std::istream& in) {
    Ledger ledger;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof())
            break; // no line end: the write was cut
        std::istringstream words(line);
        std::string verb;
        int index = -1;
        words >> verb >> index;
        if (index < 0)
            continue;
        if (verb == "begin") {
            LedgerItem item;
            item.index = index;
            std::string server;
            words >> item.kind >> server >> item.key;
            if (item.key.empty() || server.size() != 1)
                continue; // a line cut short by a kill
            item.server = server[0];
            ledger[index] = item;
        } else if (auto it = ledger.find(index); it != ledger.end()) {
            if (verb == "done" && (words >> it->second.outcome)) {
                it->second.state = LedgerItem::State::Charged;
            } else if (verb == "refused") {
                it->second.state = LedgerItem::State::Refused;
                std::getline(words >> std::ws, it->second.outcome); // the message the cashier saw
            }
        }
    }
    return ledger;
}

// The last index the ledger began, or −1.
inline int lastBegun(const Ledger& ledger) {
    return ledger.empty() ? -1 : ledger.rbegin()->first;
}

// Idempotency key → records a server holds with it (sales and payments together).
using Records = std::map<std::string, int>;

struct Tally {
    int charged = 0, online = 0, offline = 0, unconfirmed = 0;
    int refused = 0, interrupted = 0;  // told it failed / killed before the cashier was told
    int lost = 0;                      // charged, on no server
    int doubled = 0;                   // more than one record on a server
    int misrouted = 0;                 // recorded on the server it was not charged to
    int unexpected = 0;                // recorded although refused, or records no item of the ledger made
    std::vector<std::string> findings; // one line per fault, for the verbose report
    bool clean() const { return lost == 0 && doubled == 0 && misrouted == 0 && unexpected == 0; }
};

inline Tally reckon(const Ledger& ledger, const Records& onA, const Records& onB) {
    auto count = [](const Records& r, const std::string& key) {
        auto it = r.find(key);
        return it == r.end() ? 0 : it->second;
    };
    Tally t;
    std::map<std::string, bool> known;
    for (const auto& [index, item] : ledger) {
        known[item.key] = true;
        const int own = count(item.server == 'A' ? onA : onB, item.key);
        const int other = count(item.server == 'A' ? onB : onA, item.key);
        auto find = [&](const char* what) {
            t.findings.push_back(std::string(what) + ": item " + std::to_string(index) + " (" + item.kind +
                                 " at " + item.server + ", " + item.key + "): " + std::to_string(own) +
                                 " there, " + std::to_string(other) + " on the other server");
        };
        if (other > 0) {
            ++t.misrouted;
            find("misrouted");
        }
        if (own > 1 || other > 1) {
            ++t.doubled;
            find("doubled");
        }
        switch (item.state) {
        case LedgerItem::State::Charged:
            ++t.charged;
            t.online += item.outcome == "online";
            t.offline += item.outcome == "offline";
            t.unconfirmed += item.outcome == "unconfirmed";
            if (own == 0 && other == 0) {
                ++t.lost;
                find(item.outcome == "online"    ? "lost (told online)"
                     : item.outcome == "offline" ? "lost (queued)"
                                                 : "lost (unconfirmed)");
            }
            break;
        case LedgerItem::State::Refused:
            ++t.refused;
            if (own + other > 0) {
                ++t.unexpected;
                find("recorded although refused");
            }
            break;
        case LedgerItem::State::Begun:
            ++t.interrupted; // either outcome is right, once
            break;
        }
    }
    for (const Records* server : {&onA, &onB})
        for (const auto& [key, n] : *server)
            if (!known.count(key)) {
                t.unexpected += n;
                t.findings.push_back("unexpected: " + std::to_string(n) + " record(s) with key \"" + key +
                                     "\" on server " + (server == &onA ? "A" : "B"));
            }
    return t;
}

} // namespace vdr::soak
