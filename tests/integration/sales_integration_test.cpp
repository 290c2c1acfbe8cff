// The sales model against erp-sim on loopback: every operation once on its main path and once on
// its error path, and the offline road of a sale and a payment.

#include "lib/connectivity.h"
#include "lib/dates.h"
#include "lib/erp/sales.h"
#include "lib/errors.h"
#include "lib/outbox.h"
#include "lib/register_close.h"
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

// Gives each test a freshly reset simulator, a new client signed in as admin and the simulator's
// own list of fixture ids. The reset comes at the start of a test, so one that stops halfway
// leaves no data behind for the next. Helpers turn failures into plain values, which lets a test
// compare a status or message directly.
class SalesAgainstSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sim = std::make_unique<ErpSimProcess>(); }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override {
        sim().reset();
        client = std::make_unique<TestClient>(sim().origin());
        client->useTestOrigin();
        signInAs("admin", "admin123");
        // Read after the reset, so that the ids belong to the data the test will work on.
        fixtures = sim().fixtures();
    }
    void TearDown() override {
        (void)QTest::qWaitFor([] { return !useSync().syncing(); }, 10000);
        client.reset();
    }

    void signInAs(const std::string& user, const std::string& password) {
        const auto session = sim().login(user, password);
        awaitTask(secureStore().set(STORE_KEYS.token, json::value(json::string(session.token))));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value(json::string(session.tenant))));
    }

    static ErpSimProcess& sim() { return *s_sim; }
    // Takes the product's name in the fixtures and the id wanted, "product_id" or "variation_id".
    // An unknown name throws from at() instead of yielding an id of 0.
    qint64 product(const char* name, const char* member) const {
        return fixtures.at("products").at(name).at(member).to_number<qint64>();
    }
    qint64 saleOfKind(const char* kind, std::size_t index = 0) const {
        return fixtures.at("sales").at(kind).at(index).to_number<qint64>();
    }

    // A cash sale of one line at branch 1 to the walk-in customer.
    SellInput sale(const char* productName, double quantity, double price) const {
        SellInput s;
        s.location_id = 1;
        s.contact_id = 1;
        s.transaction_date = transactionTimestamp();
        s.products = {
            {product(productName, "product_id"), product(productName, "variation_id"), quantity, price}};
        // The single payment equals the line total, so the sale is paid in full: 2 at 5 gives a
        // cash payment of 10.
        s.payments = std::vector<SellPaymentLine>{{quantity * price, "cash", std::nullopt}};
        return s;
    }

    // Catches whatever the task throws and hands it back, or null when the task succeeded. Nothing
    // is reported here; the caller decides through statusOf() or messageOf().
    template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task) {
        try {
            awaitTask(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Gives the API status of the failure, 0 when there was none and -1 for an error of another
    // type. A call that wrongly succeeds therefore shows up as 0 against the expected 404 or 422.
    static int statusOf(const std::exception_ptr& failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const ApiError& e) {
            return e.status();
        } catch (...) {
            return -1;
        }
        return 0;
    }
    static std::string messageOf(const std::exception_ptr& failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    qint64 openRegisterAtOne() {
        const json::value opened = awaitTask(openCashRegister({1, 100}));
        const json::value* data = member(opened, "data");
        // The id is accepted either inside "data" or at the top level of the answer. If it is
        // missing, the test is marked as failed and 0 is returned, because a fatal assertion
        // cannot be used in a function that returns a value.
        const auto id = numericId(data ? member(*data, "id") : member(opened, "id"));
        EXPECT_TRUE(id);
        return id ? qint64(*id) : 0;
    }
    // The register as the server keeps it: status and closing amount in cents (none while unset).
    std::pair<std::string, std::optional<qint64>> registerOnServer(qint64 id) {
        // Asks the simulator's admin interface instead of the client, so a close that is merely
        // queued on the device cannot pass for one that arrived. Amounts are compared in whole
        // cents: 510.75 becomes 51075.
        const json::value r = sim().admin("GET", "registers?id=" + std::to_string(id)).at("registers").at(0);
        const json::value& closing = r.at("closing_amount");
        return {std::string(r.at("status").as_string()),
                closing.is_null() ? std::nullopt
                                  : std::optional<qint64>(Money::fromWire(Num(closing)).cents())};
    }
    // Counts logged close requests for any register. Tests take the count before a step and
    // subtract it afterwards, since attempts refused earlier are in the log as well.
    std::size_t closeRequests() { return sim().requestLog(50, "cash-register/[0-9]+/close").size(); }

    std::unique_ptr<TestClient> client;
    json::object fixtures;

private:
    static inline std::unique_ptr<ErpSimProcess> s_sim;
};

TEST_F(SalesAgainstSim, ListsAndReadsSalesWithoutQuotations) {
    SellQuery query;
    query.start_date = iso(localToday().addDays(-30));
    query.end_date = iso(localToday());
    query.per_page = -1;
    const auto sales = awaitTask(listSells(query));
    ASSERT_FALSE(sales.empty());
    for (const Sell& s : sales)
        EXPECT_TRUE(isRealSale(s)) << s.id().value_or(0);

    const qint64 due = saleOfKind("due");
    const Sell one = awaitTask(getSellById(due));
    EXPECT_EQ(one.id(), due);
    EXPECT_FALSE(one.sellLines().empty());
    EXPECT_EQ(statusOf(failureOf(getSellById(99999999))), 404);

    // Checks only what is listed, so an empty list passes; the test of held sales further down
    // proves that a parked sale appears.
    for (const Sell& held : awaitTask(listHeldSales(1))) {
        EXPECT_TRUE(held.isSuspend());
        EXPECT_EQ(held.locationId(), 1);
    }
}

TEST_F(SalesAgainstSim, SellsAttachesToTheRegisterAndRefusesWhatIsNotInStock) {
    const json::value opened = awaitTask(openCashRegister({1, 100}));
    const json::value* data = member(opened, "data");
    const auto registerId = numericId(data ? member(*data, "id") : member(opened, "id"));
    ASSERT_TRUE(registerId);

    const Sell sold = awaitTask(createSell(sale("water", 2, 5)));
    ASSERT_TRUE(sold.id());
    EXPECT_FALSE(sold.isOffline());
    // Only the sale id is passed, so the register has to be open already. The same call after the
    // close fails with 422.
    awaitTask(attachSaleToRegister(*sold.id()));
    EXPECT_EQ(awaitTask(getSellById(*sold.id())).status(), QStringLiteral("final"));

    const auto refused = failureOf(createSell(sale("out_of_stock_at_1", 1, 9.75)));
    EXPECT_EQ(statusOf(refused), 400);
    EXPECT_NE(messageOf(refused).find("Stock insuficiente"), std::string::npos);
    EXPECT_EQ(awaitTask(outbox().count()), 0); // refused, not queued

    // The counted cash matches the day: 100 at opening plus 2 waters at 5 makes 110.
    awaitTask(closeCashRegister(qint64(*registerId), 110));
    EXPECT_EQ(statusOf(failureOf(closeCashRegister(qint64(*registerId), 110))), 422); // already closed
    EXPECT_EQ(statusOf(failureOf(attachSaleToRegister(*sold.id()))), 422);            // none open now
}

TEST_F(SalesAgainstSim, ARepeatedIdempotencyKeyAnswersTheSameSale) {
    SellInput s = sale("cola", 1, 8);
    s.idempotency_key = newIdempotencyKey();
    const Sell first = awaitTask(createSell(s));
    // The input is sent again unchanged, key included, as a client would after losing the first
    // answer. The server must return the first sale and keep a single one under that key.
    const Sell again = awaitTask(createSell(s));
    ASSERT_TRUE(first.id());
    EXPECT_EQ(again.id(), first.id());
    EXPECT_EQ(sim().countSalesWithKey(*s.idempotency_key), 1);
}

TEST_F(SalesAgainstSim, ReadsAndAddsPayments) {
    const qint64 due = saleOfKind("due");
    const PaymentInfo before = awaitTask(getTransactionPayment(due));
    EXPECT_EQ(before.id(), due);
    // The payment below is 1, so the sale must still owe more than that; otherwise the test could
    // fail for a reason unrelated to adding payments.
    ASSERT_GT(before.balanceDue(), 1);

    PaymentInput payment{1, "cash", std::nullopt, newIdempotencyKey()};
    const json::value answer = awaitTask(addTransactionPayment(due, payment));
    EXPECT_TRUE(member(answer, "data"));
    const PaymentInfo after = awaitTask(getTransactionPayment(due));
    EXPECT_DOUBLE_EQ(after.totalPaid(), before.totalPaid() + 1);
    EXPECT_EQ(sim().countPaymentsWithKey(*payment.idempotency_key), 1);

    const json::value methods = awaitTask(getPaymentMethods());
    EXPECT_TRUE(member(methods, "cash"));

    // A quotation takes no payments.
    EXPECT_EQ(
        statusOf(failureOf(addTransactionPayment(saleOfKind("quotation"), PaymentInput{1, "cash", {}, {}}))),
        422);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}

TEST_F(SalesAgainstSim, ProfitAndLossNeedsItsPermission) {
    const QString today = iso(localToday());
    const ProfitLoss pl = awaitTask(getProfitLoss(iso(localToday().addDays(-30)), today, 1)).value();
    EXPECT_GT(pl.totalSell(), 0);
    EXPECT_TRUE(pl.has("gross_profit"));

    // From here on the calls carry the cashier's token, and the report that admin could read is
    // refused with 403.
    signInAs("cajero", "cajero123");
    EXPECT_EQ(statusOf(failureOf(getProfitLoss(today, today))), 403);
}

TEST_F(SalesAgainstSim, AHeldSaleIsFinishedWithUpdateSell) {
    SellInput held = sale("water", 1, 5);
    held.status = QStringLiteral("draft");
    held.is_suspend = 1;
    // A parked sale is a suspended draft without payments; the payment that sale() fills in has to
    // be removed.
    held.payments.reset();
    const Sell parked = awaitTask(createSell(held));
    ASSERT_TRUE(parked.id());
    auto heldIds = [] {
        std::vector<qint64> ids;
        for (const Sell& s : awaitTask(listHeldSales(1)))
            ids.push_back(s.id().value_or(0));
        return ids;
    };
    const auto before = heldIds();
    EXPECT_NE(std::find(before.begin(), before.end(), *parked.id()), before.end());

    SellInput finish = sale("water", 1, 5);
    // A maintenance page in front of the server finishes nothing and must not read as finished.
    sim().maintenanceNext("^/connector/api/sell/[0-9]+$");
    // The failed attempt must surface as being offline and leave the sale a draft, so that it can
    // be finished by the same call below.
    EXPECT_THROW(awaitTask(updateSell(*parked.id(), finish)), OfflineError);
    EXPECT_EQ(awaitTask(getSellById(*parked.id())).status(), QStringLiteral("draft"));

    const Sell finished = awaitTask(updateSell(*parked.id(), finish));
    // Finishing keeps the id, so the parked sale itself becomes final and no second sale takes its
    // place.
    EXPECT_EQ(finished.id(), parked.id());
    EXPECT_EQ(awaitTask(getSellById(*parked.id())).status(), QStringLiteral("final"));
    const auto after = heldIds();
    EXPECT_EQ(std::find(after.begin(), after.end(), *parked.id()), after.end());

    EXPECT_EQ(statusOf(failureOf(updateSell(99999999, finish))), 404);
}

TEST_F(SalesAgainstSim, ASaleAndAPaymentMadeWhileTheServerIsDownAreSentWhenItIsBack) {
    sim().down();
    // The probe fails, and the client knows the server is away before anything is sold.
    EXPECT_FALSE(awaitTask(useConnectivity().check()));
    const qint64 due = saleOfKind("due", 1);
    SellInput s = sale("cola", 1, 8);
    s.idempotency_key = newIdempotencyKey();
    const Sell queued = awaitTask(createSell(s));
    EXPECT_TRUE(queued.isOffline());
    // A queued sale has no server id yet and carries a negative one, which cannot be confused with
    // a real sale.
    EXPECT_LT(queued.id().value_or(0), 0);
    const std::string payKey = newIdempotencyKey();
    EXPECT_EQ(awaitTask(addTransactionPayment(due, PaymentInput{2, "cash", {}, payKey})),
              json::value({{"_offline", true}}));
    awaitTask(useSync().refreshCount());
    // One sale and one payment are waiting. The count is refreshed first so that the figure
    // reflects the outbox.
    EXPECT_EQ(useSync().pending(), 2);

    // The server returns: the next good probe drains the queue.
    sim().up();
    EXPECT_TRUE(awaitTask(useConnectivity().check()));
    // Both conditions are needed: the count may reach 0 while the sync is still finishing, and a
    // sync may not have started yet while items are still pending.
    ASSERT_TRUE(QTest::qWaitFor([] { return !useSync().syncing() && useSync().pending() == 0; }, 15000));
    EXPECT_EQ(sim().countSalesWithKey(*s.idempotency_key), 1);
    EXPECT_EQ(sim().countPaymentsWithKey(payKey), 1);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}

TEST_F(SalesAgainstSim, OnlyAFinalSaleQueuedAtAnOpenRegisterCountsInItOnceReplayed) {
    const json::value opened = awaitTask(openCashRegister({1, 100}));
    const json::value* data = member(opened, "data");
    const auto registerId = numericId(data ? member(*data, "id") : member(opened, "id"));
    ASSERT_TRUE(registerId);
    // The open register is recorded on the device with its id and branch before the sales are
    // queued, since the test is about sales made while one is open.
    awaitTask(secureStore().set(STORE_KEYS.posOpenRegister,
                                json::value{{"id", qint64(*registerId)}, {"locationId", 1}}));
    // Transactions after this id are the ones created by the replay, which keeps the demo sales
    // out of the count of 2.
    const qint64 baseline = sim().lastTransactionId();
    // Only the client is told that the server is down. The simulator keeps running, so the later
    // sync() needs no up().
    useConnectivity().markDown();
    ASSERT_TRUE(awaitTask(createSell(sale("cola", 1, 8))).isOffline());
    // A ticket parked for another cashier: it is charged, and linked, when someone takes it over.
    SellInput held = sale("water", 1, 5);
    held.status = QStringLiteral("draft");
    held.is_suspend = 1;
    held.payments.reset();
    ASSERT_TRUE(awaitTask(createSell(held)).isOffline());

    awaitTask(useSync().sync());
    const json::array sales = sim().salesAfter(baseline);
    ASSERT_EQ(sales.size(), 2u);
    for (const json::value& row : sales) {
        const Sell replayed = awaitTask(getSellById(row.at("id").to_number<qint64>()));
        // The two replayed sales are told apart by their suspended flag, because nothing here
        // fixes the order in which they are listed.
        if (replayed.isSuspend())
            EXPECT_EQ(replayed.id("cash_register_id"), std::nullopt);
        else
            EXPECT_EQ(replayed.id("cash_register_id"), qint64(*registerId));
    }
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}

TEST_F(SalesAgainstSim, ARegisterClosedWhileTheServerIsAwayReachesItOnceWithTheCountedCash) {
    const qint64 registerId = openRegisterAtOne();
    sim().down();
    EXPECT_EQ(awaitTask(closeRegisterOrQueue(registerId, Money::fromCents(51075), json::object{})),
              RegisterCloseOutcome::Queued);
    const std::vector<OutboxItem> queued = awaitTask(outbox().all());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, kOutboxKindRegisterClose);
    // The 51075 cents travel as the decimal amount 510.75. The queued item is kept in this test to
    // be enqueued a second time below.
    EXPECT_EQ(queued[0].payload, json::value({{"closing_amount", 510.75}}));
    sim().up();
    const std::size_t tried = closeRequests(); // the attempts the server refused while down
    // The server is reachable again but nothing has been sent yet, so the register still counts as
    // open until the sync.
    EXPECT_EQ(registerOnServer(registerId).first, "open");

    awaitTask(useSync().sync());
    EXPECT_EQ(awaitTask(outbox().count()), 0);
    EXPECT_EQ(closeRequests() - tried, 1u);
    EXPECT_EQ(registerOnServer(registerId),
              std::make_pair(std::string("close"), std::optional<qint64>(51075)));

    // The same close again, as after a crash between the server's answer and the removal: the
    // register is already closed, which is all the close was for. Not a failure, nothing changed.
    awaitTask(outbox().enqueue(kOutboxKindRegisterClose, queued[0].payload, queued[0].meta, queued[0].tenant,
                               registerId));
    awaitTask(useSync().sync());
    EXPECT_EQ(awaitTask(outbox().count()), 0);
    EXPECT_FALSE(useSync().lastError());
    EXPECT_EQ(registerOnServer(registerId).second, std::optional<qint64>(51075));
}

TEST_F(SalesAgainstSim, ACloseAnsweredByAMaintenancePageWaitsForTheServer) {
    const qint64 registerId = openRegisterAtOne();
    // Only the next matching request gets the maintenance page. The close is queued because of it,
    // and the sync below then goes through without any further change to the simulator.
    sim().maintenanceNext("^/api/pos/cash-register/[0-9]+/close$");
    EXPECT_EQ(awaitTask(closeRegisterOrQueue(registerId, Money::fromCents(12345), json::object{})),
              RegisterCloseOutcome::Queued);
    EXPECT_EQ(registerOnServer(registerId).first, "open");
    awaitTask(useSync().sync());
    EXPECT_EQ(awaitTask(outbox().count()), 0);
    EXPECT_EQ(registerOnServer(registerId),
              std::make_pair(std::string("close"), std::optional<qint64>(12345)));
}

TEST_F(SalesAgainstSim, AWaitingCloseReachesTheServerBeforeTheNextOpeningClosesThatRegister) {
    const qint64 first = openRegisterAtOne();
    sim().down();
    EXPECT_EQ(awaitTask(closeRegisterOrQueue(first, Money::fromCents(30000), json::object{})),
              RegisterCloseOutcome::Queued);
    // While the server is away the waiting close cannot be delivered, and the call says so by
    // throwing, which stops a caller from going on to open another register.
    EXPECT_THROW(awaitTask(sendWaitingCloses()), RegisterCloseWaiting);

    sim().up();
    const std::size_t before = closeRequests();
    // This must come before the next opening. The first register is then closed with its own
    // counted 30000 cents, and the single extra close request shows that the opening did not lead
    // to another one.
    awaitTask(sendWaitingCloses());
    const qint64 second = openRegisterAtOne();
    EXPECT_NE(second, first);
    EXPECT_EQ(registerOnServer(first), std::make_pair(std::string("close"), std::optional<qint64>(30000)));
    EXPECT_EQ(closeRequests() - before, 1u);
    EXPECT_EQ(awaitTask(outbox().count()), 0);
}

} // namespace
