// The checkout against erp-sim on loopback: what reaches the server for each way of paying, and
// that no sale and no card charge is doubled when answers are lost, the server is down or a held
// sale was finished elsewhere.

#include "features/pos/checkout.h"
#include "features/pos/sale_model.h"
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/outbox.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "support/await_task.h"
#include "support/erp_sim_process.h"
#include "support/test_client.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace vdr;
using namespace vdr::test;

namespace {

// The parse result is used unchecked, so pass only literals that are valid amounts.
Money q(const char* text) {
    return *parseAmount(QString::fromLatin1(text));
}

// One simulator process serves the whole suite, and each test resets it. The checkout runs on its
// live services except for printing, which is caught in a vector.
class CheckoutAgainstSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }
    static ErpSimProcess& sim() { return *s_sim; }

    void SetUp() override {
        // The reset comes first, so that the login, the fixtures and the baseline all belong to
        // the fresh state.
        sim().reset();
        client = std::make_unique<TestClient>(sim().origin());
        client->useTestOrigin();
        const auto session = sim().login("admin", "admin123");
        awaitTask(secureStore().set(STORE_KEYS.token, json::value(json::string(session.token))));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value(json::string(session.tenant))));
        fixtures = sim().fixtures();
        // Read last among the server calls here, so that newSales counts only what the test itself
        // adds.
        baseline = sim().lastTransactionId();

        sale = std::make_unique<PosSaleModel>(1, PosSaleServices::live());
        CheckoutServices services = CheckoutServices::live();
        services.autoPrint = []() -> QCoro::Task<bool> {
            co_return true;
        };
        // The lambda is not a coroutine itself. It passes the receipt to a member function, whose
        // frame keeps its own copy of the receipt and of this, so nothing depends on the lambda's
        // captures living on.
        services.print = [this](ReceiptData r) {
            return record(std::move(r));
        };
        checkout = new Checkout(*sale, {1, QStringLiteral("Central Zona 1")}, std::move(services));
        awaitTask(checkout->loadOptions());
        sale->chooseCustomer(Contact(json::object{{"id", 1}, {"name", "Consumidor Final"}}));
    }
    // Waits up to ten seconds for a running sync pass, since it still needs the client; a timeout
    // is ignored and does not fail the test. Resetting the sale also deletes the checkout, so both
    // are gone before the client.
    void TearDown() override {
        (void)QTest::qWaitFor([] { return !useSync().syncing(); }, 10000);
        sale.reset();
        client.reset();
    }

    QCoro::Task<> record(ReceiptData r) {
        printed.push_back(std::move(r));
        co_return;
    }
    // A catalog product that tracks no stock, so the guard never asks: the server judges.
    Product product(const char* name, const char* price) const {
        // The ids come from the simulator's own fixtures, so the server knows the product; only
        // the price is chosen by the test.
        const json::value& f = fixtures.at("products").at(name);
        json::object row{{"id", f.at("variation_id")}, {"sell_price_inc_tax", price}};
        return Product(json::object{
            {"id", f.at("product_id")},
            {"name", name},
            {"enable_stock", 0},
            {"product_variations", json::array{json::object{{"variations", json::array{row}}}}}});
    }
    // The second water raises the quantity of the first line instead of adding one, so the ticket
    // has two lines.
    void ticket() { // water 2 × 5 + cola 8 = 18
        ASSERT_EQ(awaitTask(sale->addProduct(product("water", "5.00"))), AddOutcome::Added);
        ASSERT_EQ(awaitTask(sale->addProduct(product("water", "5.00"))), AddOutcome::Added);
        ASSERT_EQ(awaitTask(sale->addProduct(product("cola", "8.00"))), AddOutcome::Added);
    }
    // begin() has to accept the charge before confirm() runs. It is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    ChargeOutcome pay(std::vector<PaymentEntry> payments, Money change) {
        EXPECT_TRUE(checkout->begin());
        return awaitTask(checkout->confirm(std::move(payments), change));
    }
    json::array newSales() { return sim().salesAfter(baseline); }
    // Takes the id from inside "data" when the answer is wrapped, and from the top level
    // otherwise.
    qint64 openRegister() {
        const json::value opened = awaitTask(openCashRegister({1, 100}));
        const json::value* data = opened.as_object().if_contains("data");
        return (data ? data->at("id") : opened.at("id")).to_number<qint64>();
    }
    int putsOf(qint64 id) {
        int n = 0;
        // The closing $ keeps sale 1 from also matching sale 12.
        for (const json::value& r : sim().requestLog(200, "/connector/api/sell/" + std::to_string(id) + "$"))
            n += r.at("method") == "PUT";
        return n;
    }
    // Counts requests of any method whose path matches. The pattern is not anchored unless the
    // caller does it.
    int requests(const std::string& pathRegex) { return int(sim().requestLog(200, pathRegex).size()); }
    // A pass may already be running, started by the recovery, so the helper also waits until
    // syncing has stopped before it looks at the queue. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void syncUntilEmpty() {
        awaitTask(useSync().sync());
        ASSERT_TRUE(QTest::qWaitFor([] { return !useSync().syncing(); }, 15000));
        EXPECT_EQ(awaitTask(outbox().count()), 0);
    }

    static inline std::unique_ptr<ErpSimProcess> s_sim;
    std::unique_ptr<TestClient> client;
    json::object fixtures;
    qint64 baseline = 0;
    std::unique_ptr<PosSaleModel> sale;
    Checkout* checkout = nullptr; // a child of the sale model
    std::vector<ReceiptData> printed;
};

TEST_F(CheckoutAgainstSim, ACashSaleOnlineIsRecordedOnceAndLinkedToTheRegister) {
    // Opened before the sale is charged, so that there is a register to link it to.
    const qint64 registerId = openRegister();
    ticket();
    // 20 in cash for a ticket of 18 leaves 2 in change.
    ASSERT_EQ(pay({{kCash, q("20"), std::nullopt}}, q("2")), ChargeOutcome::Recorded);
    EXPECT_EQ(sale->flash(), QStringLiteral("Venta cobrada con éxito."));
    EXPECT_TRUE(sale->ticket().empty());

    const json::array sales = newSales();
    ASSERT_EQ(sales.size(), 1u);
    const qint64 id = sales[0].at("id").to_number<qint64>();
    // Read back from the server, so the checks cover what was stored and not what the till
    // believes.
    const Sell stored = awaitTask(getSellById(id));
    EXPECT_EQ(stored.status(), QStringLiteral("final"));
    EXPECT_EQ(stored.id("cash_register_id"), registerId);
    EXPECT_EQ(Money::fromWire(stored.finalTotal()), q("18"));
    EXPECT_EQ(stored.sellLines().size(), 2u);
    EXPECT_EQ(requests("attach-register"), 1);
    // Printing may finish after the charge has returned, hence the wait.
    QTRY_COMPARE(printed.size(), 1u);
    EXPECT_EQ(printed[0].total, 18);
    EXPECT_EQ(printed[0].change, 2);
}

TEST_F(CheckoutAgainstSim, ASaleWithTheServerDownIsKeptAndReplayedExactlyOnce) {
    sim().down();
    ticket();
    ASSERT_EQ(pay({{kCash, q("18"), std::nullopt}}, Money()), ChargeOutcome::Queued);
    EXPECT_EQ(sale->flash(), QStringLiteral("Venta guardada · se enviará al reconectar."));
    EXPECT_EQ(awaitTask(outbox().count()), 1);
    QTRY_COMPARE(printed.size(), 1u); // the receipt comes out at charge time

    // Known offline now: the next one is kept without a request.
    ticket();
    (void)awaitTask(useConnectivity().check());
    // The next check means nothing unless the till already knows that the server is down.
    ASSERT_TRUE(isServerOffline());
    // Taken just before the charge: an equal count afterwards proves that not even a failed
    // attempt was made.
    const int posts = requests("connector/api/sell");
    // A sale without payments is queued in the same way as a paid one.
    ASSERT_EQ(pay({}, Money()), ChargeOutcome::Queued);
    EXPECT_EQ(requests("connector/api/sell"), posts) << json::serialize(sim().requestLog(5));
    EXPECT_EQ(awaitTask(outbox().count()), 2);

    sim().up();
    syncUntilEmpty();
    syncUntilEmpty(); // a second pass sends nothing again
    // Two charges were queued, so two sales must exist after both passes, no more and no fewer.
    EXPECT_EQ(newSales().size(), 2u);
}

// The server commits and the answer is lost: the sale is kept with its key and the replay is
// recognised. A held sale finished that way is not finished a second time on the retry.
TEST_F(CheckoutAgainstSim, AnAnswerLostAfterTheCommitNeverDoublesASale) {
    sim().dropAfterCommit(1, {"sell"});
    ticket();
    // The server already holds this sale, but the till cannot know that, so it must queue it.
    ASSERT_EQ(pay({{kCash, q("18"), std::nullopt}}, Money()), ChargeOutcome::Queued);
    // Cleared before the replay, so that this time the answer can come back.
    sim().clearFaults();
    (void)awaitTask(useConnectivity().check());
    syncUntilEmpty();
    // The first attempt and the replay add up to one sale.
    EXPECT_EQ(newSales().size(), 1u);

    // A held sale whose finishing answer is lost.
    SellInput draft;
    // One water at 5, parked as a suspended draft. This is why a payment of 5 settles it below.
    draft.location_id = 1;
    draft.contact_id = 1;
    draft.transaction_date = QStringLiteral("2025-03-15 10:42:00");
    draft.status = QStringLiteral("draft");
    draft.is_suspend = 1;
    const json::value& water = fixtures.at("products").at("water");
    draft.products = {
        {water.at("product_id").to_number<qint64>(), water.at("variation_id").to_number<qint64>(), 1, 5}};
    const Sell parked = awaitTask(createSell(draft));
    ASSERT_TRUE(parked.id());
    // The sale is read again from the server before it is taken over, so the till starts from the
    // stored record.
    sale->takeOver(awaitTask(getSellById(*parked.id())));
    // A new fault is needed, this time for the write that finishes the held sale.
    sim().dropAfterCommit(1, {"sell"});
    // The finishing write carries this till's key: the sale read back final under it is ours,
    // recorded here once, never blamed on another register.
    EXPECT_EQ(pay({{kCash, q("5"), std::nullopt}}, Money()), ChargeOutcome::Recorded);
    EXPECT_TRUE(sale->error().isEmpty());
    EXPECT_TRUE(sale->ticket().empty());
    // The transport may resend a PUT whose connection dropped; the key makes a resend a no-op.
    EXPECT_GE(putsOf(*parked.id()), 1);
    // However many PUTs arrived, the payment was booked once.
    EXPECT_EQ(sim().paymentsOf(*parked.id()).size(), 1u);
    EXPECT_EQ(awaitTask(getSellById(*parked.id())).status(), QStringLiteral("final"));
}

TEST_F(CheckoutAgainstSim, ARetryAfterAServerErrorCarriesTheSameKey) {
    // Only the first POST fails; the retry goes through.
    sim().failNext("/connector/api/sell$", 502, 1, nullptr, "POST");
    ticket();
    // Failed, not Queued: a server that answers with an error was reached. The ticket stays as it
    // was, so the second call charges it without filling it again.
    EXPECT_EQ(pay({{kCash, q("18"), std::nullopt}}, Money()), ChargeOutcome::Failed);
    EXPECT_EQ(pay({{kCash, q("18"), std::nullopt}}, Money()), ChargeOutcome::Recorded);
    const json::array sales = newSales();
    ASSERT_EQ(sales.size(), 1u);
    const json::array posts = sim().requestLog(10, "/connector/api/sell$");
    // The log holds the failed POST as well, which makes it possible to compare the two keys.
    ASSERT_EQ(posts.size(), 2u);
    // The key sits inside the request body, in the first entry of "sells".
    auto keyOf = [](const json::value& request) {
        return json::parse(request.at("body").as_string()).at("sells").at(0).at("idempotency_key");
    };
    EXPECT_EQ(keyOf(posts[0]), keyOf(posts[1]));
}

TEST_F(CheckoutAgainstSim, TheCardTerminalApprovesOrDeclinesByTheAmountsCents) {
    sim().setTerminalsEnabled(true);
    // Loaded again because SetUp read the options before the terminals were switched on.
    awaitTask(checkout->loadOptions());
    ASSERT_FALSE(checkout->terminals().empty());
    const TerminalOption terminal = checkout->terminals().front();
    ticket();

    // The simulator decides by the cents: .13 is refused for lack of funds and .14 without a
    // stated reason, which gives the general message. Neither may leave a sale behind.
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal({terminal, q("17.13")}, {})), ChargeOutcome::Failed);
    EXPECT_EQ(sale->error(), QStringLiteral("Tarjeta rechazada por el emisor: fondos insuficientes."));
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal({terminal, q("17.14")}, {})), ChargeOutcome::Failed);
    EXPECT_EQ(sale->error(), QStringLiteral("La terminal rechazó el cobro."));
    EXPECT_TRUE(newSales().empty());

    // Approved, but recording fails once: the retry records it without charging the card again.
    sim().failNext("/connector/api/sell$", 500, 1, nullptr, "POST");
    // 10 by card and 8 by cheque make up the ticket's 18.
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal({terminal, q("10")},
                                                     {{QStringLiteral("cheque"), q("8"), {}}})),
              ChargeOutcome::Failed);
    // The approval is kept after the failed recording; the retry relies on it to skip the
    // terminal.
    ASSERT_TRUE(checkout->approvedCharge());
    EXPECT_EQ(awaitTask(checkout->chargeWithTerminal({terminal, q("10")},
                                                     {{QStringLiteral("cheque"), q("8"), {}}})),
              ChargeOutcome::Recorded);
    // One charge each for 17.13, 17.14 and 10. A fourth would mean that the retry charged the card
    // again.
    EXPECT_EQ(requests("recurrente/charge"), 3);
    const json::array sales = newSales();
    ASSERT_EQ(sales.size(), 1u);
    const json::array payments = sim().paymentsOf(sales[0].at("id").to_number<qint64>());
    ASSERT_EQ(payments.size(), 2u);
    // The card part comes first, followed by the other payments.
    EXPECT_EQ(payments[0].at("method"), "card");
    EXPECT_EQ(payments[1].at("method"), "cheque");
}

} // namespace
