// A server that sends an answer's head and then stalls its body must not hold the till.
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/outbox.h"
#include "offline_fixture.h"

#include <QSignalSpy>

using namespace vdr;
using namespace vdr::test;

namespace {

class StalledAnswerTest : public OfflineTest {
protected:
    void SetUp() override {
        OfflineTest::SetUp();
        signIn();
        timings().requestTimeoutMs = 300;
        server.setScript([](const RecordedRequest&) {
            return ScriptedReply{
                .status = 200, .body = R"({"data":{"id":31},"padding":"          "})", .stallBody = true};
        });
    }
};

struct Outcome {
    bool done = false;
    std::optional<Sell> sale;
    std::exception_ptr error;
};

QCoro::Task<> charge(SellInput sale, std::shared_ptr<Outcome> out) {
    try {
        out->sale = co_await createSell(std::move(sale));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

TEST_F(StalledAnswerTest, ALiveSaleWhoseAnswerStallsIsKeptInTheOutbox) {
    SellInput s;
    s.location_id = 2;
    s.contact_id = 1;
    s.transaction_date = QStringLiteral("2026-03-01 10:15:00");
    s.products = {{11, 12, 1, 100000}};
    s.idempotency_key = "stalled-key";
    QSignalSpy down(&client->services().events(), &host::Events::serverDown);
    auto outcome = std::make_shared<Outcome>();
    charge(s, outcome);
    // A bound for a hang, not a measure of speed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000)) << "the checkout would hang";
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->sale);
    EXPECT_TRUE(outcome->sale->isOffline());

    // Kept with the key it was sent with, so a replay cannot double it if the first one landed.
    const auto items = wait(outbox().all());
    ASSERT_EQ(items.size(), 1u);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(items[0].payload, parsed(server.requests()[0].body));
    EXPECT_EQ(items[0].payload.at("sells").at(0).at("idempotency_key"), json::value("stalled-key"));
    EXPECT_EQ(down.count(), 1); // a time-out counts as unreachable
}

} // namespace
