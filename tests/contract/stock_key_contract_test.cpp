// A retried stock adjustment or transfer: the idempotency key moves the goods once.
#include "sim_suite.h"

namespace contract {
namespace {

class StockKeyContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }

    static json::array colaLine(double qty) {
        return json::array{json::object{{"product_id", fixtureId("cola", "product_id")},
                                        {"variation_id", fixtureId("cola", "variation_id")},
                                        {"quantity", qty},
                                        {"unit_price", 5}}};
    }
};

TEST_F(StockKeyContract, TheSameKeyAnswersTheFirstMovementAndMovesStockOnce) {
    const int64_t cola = fixtureId("cola", "variation_id");
    const double central = sim().stock(cola, 1);
    const double mixco = sim().stock(cola, 2);
    const auto transfer = [&](const char* key) {
        return json::object{
            {"location_id", 1},      {"transfer_location_id", 2}, {"transaction_date", nowStamp()},
            {"status", "completed"}, {"products", colaLine(2)},   {"idempotency_key", key}};
    };
    const Response first = post("connector/api/stock-transfer", transfer("tr-key-1"));
    ASSERT_EQ(first.status, 200) << first.body;
    const Response again = post("connector/api/stock-transfer", transfer("tr-key-1"));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(id(data(again)), id(data(first)));
    EXPECT_EQ(sim().stock(cola, 1), central - 2);
    EXPECT_EQ(sim().stock(cola, 2), mixco + 2);

    const auto adjustment = [&](const char* key) {
        return json::object{{"location_id", 1},
                            {"adjustment_type", "normal"},
                            {"transaction_date", nowStamp()},
                            {"products", colaLine(1)},
                            {"idempotency_key", key}};
    };
    const Response adjusted = post("connector/api/stock-adjustment", adjustment("aj-key-1"));
    ASSERT_EQ(adjusted.status, 200) << adjusted.body;
    const Response repeated = post("connector/api/stock-adjustment", adjustment("aj-key-1"));
    EXPECT_EQ(id(data(repeated)), id(data(adjusted)));
    EXPECT_EQ(sim().stock(cola, 1), central - 3);

    // A key of another kind of record, or an empty one, is refused rather than answered.
    EXPECT_FALSE(fieldError(post("connector/api/stock-adjustment", adjustment("tr-key-1")), "idempotency_key")
                     .empty());
    EXPECT_FALSE(fieldError(post("connector/api/stock-transfer", transfer("")), "idempotency_key").empty());
    EXPECT_EQ(sim().stock(cola, 1), central - 3);
}

} // namespace
} // namespace contract
