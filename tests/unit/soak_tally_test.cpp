// The soak's reckoning: what the cashier was told against what each server recorded.
#include "soak/soak_tally.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace vdr::soak;

namespace {

Ledger ledgerOf(const std::string& text) {
    std::istringstream in(text);
    return readLedger(in);
}

TEST(SoakTally, EachWayOfGoingWrongIsCountedOnce) {
    // onA and onB give, for each server, how many records were found under each key. Expected
    // tallies name only the counters that matter to the case; the others keep their defaults.
    struct Case {
        const char* name;
        std::string ledger;
        Records onA, onB;
        Tally expected;
    };
    // A begin line carries an item number, the kind, the server charged and the key; a later done
    // or refused line refers back to that number. Here item 0 is a sale charged at A, so exactly
    // one k0 is due there.
    const std::string soldAtA = "begin 0 sell A k0\ndone 0 offline\n";
    // A call with no outcome line may have arrived or not, so zero or one record is only
    // interrupted, and two are also doubled. A record at the wrong server counts as misrouted, not
    // as lost plus unexpected. Unexpected counts records rather than keys: one "stranger" and two
    // with an empty key make 3.
    const Case cases[] = {
        {"arrived once where charged", soldAtA, {{"k0", 1}}, {}, {.charged = 1, .offline = 1}},
        {"never arrived", soldAtA, {}, {}, {.charged = 1, .offline = 1, .lost = 1}},
        {"arrived twice", soldAtA, {{"k0", 2}}, {}, {.charged = 1, .offline = 1, .doubled = 1}},
        {"arrived at the other server",
         soldAtA,
         {},
         {{"k0", 1}},
         {.charged = 1, .offline = 1, .misrouted = 1}},
        {"refused yet recorded",
         "begin 0 payment B k0\nrefused 0 HTTP 500\n",
         {},
         {{"k0", 1}},
         {.refused = 1, .unexpected = 1}},
        {"killed mid-call, arrived once", "begin 0 sell B k0\n", {}, {{"k0", 1}}, {.interrupted = 1}},
        {"killed mid-call, never arrived", "begin 0 sell B k0\n", {}, {}, {.interrupted = 1}},
        {"killed mid-call, arrived twice",
         "begin 0 sell B k0\n",
         {},
         {{"k0", 2}},
         {.interrupted = 1, .doubled = 1}},
        {"a record nobody charged",
         soldAtA,
         {{"k0", 1}, {"stranger", 1}, {"", 2}},
         {},
         {.charged = 1, .offline = 1, .unexpected = 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tally t = reckon(ledgerOf(c.ledger), c.onA, c.onB);
        EXPECT_EQ(t.charged, c.expected.charged);
        EXPECT_EQ(t.offline, c.expected.offline);
        EXPECT_EQ(t.refused, c.expected.refused);
        EXPECT_EQ(t.interrupted, c.expected.interrupted);
        EXPECT_EQ(t.lost, c.expected.lost);
        EXPECT_EQ(t.doubled, c.expected.doubled);
        EXPECT_EQ(t.misrouted, c.expected.misrouted);
        EXPECT_EQ(t.unexpected, c.expected.unexpected);
        EXPECT_EQ(t.clean(), c.expected.clean());
    }
}

TEST(SoakTally, ALedgerCutByAKillKeepsItsWholeLines) {
    // The last line is cut before its newline and must be ignored. Item 1 therefore stays Begun,
    // as if the run had been killed during the call, instead of being counted as charged.
    const Ledger ledger = ledgerOf("begin 0 sell A k0\ndone 0 online\nbegin 1 payment B k1\ndone 1 onl");
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger.at(0).state, LedgerItem::State::Charged);
    EXPECT_EQ(ledger.at(1).state, LedgerItem::State::Begun);
    EXPECT_EQ(ledger.at(1).kind, "payment");
    EXPECT_EQ(ledger.at(1).server, 'B');
    EXPECT_EQ(lastBegun(ledger), 1);
}

} // namespace
