/*
 * Checks how point-of-sale sales become drawer totals, and how a register's tally survives in
 * storage. The first test is pure computation: a sale input goes through tallySaleOf, then the
 * resulting list through totalsOf. The fixture tests record the same kind of entries under an open
 * register, restart the app state and read them back. The last one compares the tally with the
 * outbox, where the idempotency key is what links a recorded sale to a queued one.
 */
#include "features/pos/register_tally.h"
#include "lib/outbox.h"
#include "offline_fixture.h"

using namespace vdr;
using namespace vdr::test;

namespace {

// Gives each method code the label that byMethod is expected to show. A code absent from this
// list, such as custom_pay_9 below, falls back to the code itself.
const std::vector<MethodOption> kTallyMethods{
    {kCash, QStringLiteral("Efectivo"), std::nullopt},
    {kCard, QStringLiteral("Tarjeta"), std::nullopt},
    {QStringLiteral("cheque"), QStringLiteral("Cheque"), std::nullopt}};

// Payments are set even when the list is empty, so the pending case carries an empty list, not an
// absent one. The idempotency key is set only when given, leaving the field absent in the pure
// totals cases.
SellInput sale(std::vector<std::pair<const char*, double>> payments, double change = 0,
               std::string key = {}) {
    SellInput s;
    s.change_return = change;
    if (!key.empty())
        s.idempotency_key = key;
    std::vector<SellPaymentLine> lines;
    for (const auto& [method, amount] : payments)
        lines.push_back(SellPaymentLine{amount, method, {}});
    s.payments = std::move(lines);
    return s;
}

Money tallied(std::int64_t cents) {
    return Money::fromCents(cents);
}

// Varies only the id and the tenant, so when two registers get different tallies the difference
// must come from one of those two.
OpenRegister openAt(std::optional<qint64> id, const char* tenant = "demo") {
    OpenRegister reg;
    reg.id = id;
    reg.locationId = 3;
    reg.locationName = QStringLiteral("Centro");
    reg.openedAt = 1700000000000;
    reg.initialAmount = tallied(50000);
    reg.tenant = QString::fromLatin1(tenant);
    reg.server = QStringLiteral("https://erp.example.test");
    return reg;
}

} // namespace

TEST(RegisterTotals, CountsWhatTheDrawerGained) {
    struct Case {
        const char* what;
        std::vector<std::pair<SellInput, bool>> sales; // sale, queued
        int count;
        int queued;
        Money cash;
        std::vector<MethodTotal> byMethod;
    };
    const MethodTotal cash{kCash, QStringLiteral("Efectivo"), {}};
    // Takes the template by value, so the shared cash and card entries keep their zero amount for
    // the next case.
    const auto with = [](MethodTotal t, Money m) {
        t.amount = m;
        return t;
    };
    const MethodTotal card{kCard, QStringLiteral("Tarjeta"), {}};
    // Change is always taken from cash, whatever was used to pay: 60.00 on card with 10.00 back
    // leaves card at 6000 cents and cash at -1000. Amounts arrive as doubles, and 0.1 + 0.2 must
    // still give exactly 30 cents.
    const Case cases[] = {
        {"cash with change: only what stayed",
         {{sale({{"cash", 100}}, 15), false}},
         1,
         0,
         tallied(8500),
         {with(cash, tallied(8500))}},
        {"split keeps each method",
         {{sale({{"cash", 30}, {"card", 20.5}}), false}, {sale({{"cheque", 12}}), true}},
         2,
         1,
         tallied(3000),
         {with(cash, tallied(3000)),
          with(card, tallied(2050)),
          {QStringLiteral("cheque"), QStringLiteral("Cheque"), tallied(1200)}}},
        {"left pending: a sale, no money", {{sale({}), true}}, 1, 1, tallied(0), {}},
        {"card overpaid: the change left the drawer",
         {{sale({{"card", 60}}, 10), false}},
         1,
         0,
         tallied(-1000),
         {with(card, tallied(6000)), with(cash, tallied(-1000))}},
        {"cents never drift",
         {{sale({{"cash", 0.1}}), false}, {sale({{"cash", 0.2}}), false}},
         2,
         0,
         tallied(30),
         {with(cash, tallied(30))}},
        {"a method the list lacks shows its name",
         {{sale({{"custom_pay_9", 5}}), true}},
         1,
         1,
         tallied(0),
         {{QStringLiteral("custom_pay_9"), QStringLiteral("custom_pay_9"), tallied(500)}}},
    };
    for (const Case& c : cases) {
        std::vector<TallySale> sales;
        for (const auto& [input, queued] : c.sales)
            sales.push_back(tallySaleOf(input, queued, kTallyMethods));
        // The vectors are compared whole, so the order of the methods matters as well as their
        // amounts; in the overpaid case the cash entry follows the card entry.
        const RegisterTotals t = totalsOf(sales);
        EXPECT_EQ(t.sales, c.count) << c.what;
        EXPECT_EQ(t.queued, c.queued) << c.what;
        EXPECT_EQ(t.cashTaken, c.cash) << c.what;
        EXPECT_EQ(t.byMethod, c.byMethod) << c.what;
    }
}

class RegisterTallyTest : public OfflineTest {};

TEST_F(RegisterTallyTest, KeepsTheOpenRegistersSalesAcrossARestartAndOnlyThem) {
    const OpenRegister reg = openAt(7);
    wait(registerTally().record(reg, tallySaleOf(sale({{"cash", 100}}, 15, "k-1"), false, kTallyMethods)));
    wait(registerTally().record(reg, tallySaleOf(sale({{"card", 40}}, 0, "k-2"), true, kTallyMethods)));
    // The same sale told twice (a retry that both succeeded) counts once.
    wait(registerTally().record(reg, tallySaleOf(sale({{"card", 40}}, 0, "k-2"), true, kTallyMethods)));

    // Drops what is held in memory, so the reads below can succeed only if record() reached the
    // device's storage.
    restart();
    const std::vector<TallySale> kept = registerTally().sales(reg);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(totalsOf(kept).cashTaken, tallied(8500));

    // Another register, or the same id for another business, starts from nothing.
    EXPECT_TRUE(registerTally().sales(openAt(8)).empty());
    EXPECT_TRUE(registerTally().sales(openAt(7, "otra")).empty());
    EXPECT_TRUE(registerTally().sales(openAt(std::nullopt)).empty());

    // The restart after clearing proves that the stored copy went too, not just the one in memory.
    wait(registerTally().clear());
    restart();
    EXPECT_TRUE(registerTally().sales(reg).empty());
}

TEST_F(RegisterTallyTest, StillQueuedCountsOnlyThisRegistersSalesLeftInTheOutbox) {
    signIn();
    const OpenRegister reg = openAt(std::nullopt); // opened without a server id: keys still tell
    // Places the key inside the "sells" array of the request body, which is where stillQueued has
    // to find it. The returned outbox id is needed later to remove the entry.
    const auto queue = [](const std::string& key) {
        json::object sell{{"idempotency_key", key}};
        return wait(outbox().enqueue(kOutboxKindSell, json::object{{"sells", json::array{sell}}}, {},
                                     std::string("demo")));
    };
    const qint64 first = queue("q-1");
    queue("q-2");
    queue("someone-else"); // queued before this register, not in its tally
    wait(registerTally().record(reg, tallySaleOf(sale({{"cash", 10}}, 0, "q-1"), true, kTallyMethods)));
    wait(registerTally().record(reg, tallySaleOf(sale({{"cash", 10}}, 0, "q-2"), true, kTallyMethods)));
    wait(registerTally().record(reg, tallySaleOf(sale({{"cash", 10}}, 0, "online"), false, kTallyMethods)));
    // Three sales are tallied and three are queued, but only q-1 and q-2 are in both: "online"
    // never entered the outbox and "someone-else" was never recorded here.
    EXPECT_EQ(wait(registerTally().stillQueued(reg)), 2);

    // The tally itself is untouched by this removal, so the drop from 2 to 1 shows that the count
    // is taken from the outbox's present content.
    wait(outbox().remove(first)); // replayed
    EXPECT_EQ(wait(registerTally().stillQueued(reg)), 1);
}
