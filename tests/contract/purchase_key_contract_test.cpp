// A retried purchase create: the idempotency key receives the goods once.
#include "sim_suite.h"

namespace contract {
namespace {

// Sends the same purchase under equal, new, empty and already used idempotency keys. The ids in
// the answers show which purchase was returned, and the stock of one variation shows how often
// goods were received. Each purchase adds 4, so the stock counts the purchases that took effect.
class PurchaseKeyContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }
};

TEST_F(PurchaseKeyContract, TheSameKeyAnswersTheFirstPurchase) {
    const int64_t supplier = fixtures().at("supplier_id").to_number<int64_t>();
    const json::value variable = fixtures().at("products").at("variable");
    const int64_t product = variable.at("product_id").to_number<int64_t>();
    // Index 1 picks the second variation of a product that has several, so stock is followed for
    // that variation alone.
    const int64_t second = variable.at("variation_ids").at(1).to_number<int64_t>();
    const double before = sim().stock(second, 1);
    const auto body = [&](const char* key) {
        return json::object{{"location_id", 1},
                            {"contact_id", supplier},
                            {"transaction_date", today() + " 10:00:00"},
                            {"status", "received"},
                            {"products", json::array{json::object{{"product_id", product},
                                                                  {"variation_id", second},
                                                                  {"quantity", 4},
                                                                  {"purchase_price", 40}}}},
                            {"idempotency_key", key}};
    };
    const Response first = post("connector/api/purchase", body("pur-key-1"));
    ASSERT_EQ(first.status, 200) << first.body;
    const Response again = post("connector/api/purchase", body("pur-key-1"));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(id(data(again)), id(data(first)));
    // Two posts of 4 raise the stock by 4, not 8, because the second was answered with the first
    // purchase.
    EXPECT_EQ(sim().stock(second, 1), before + 4); // received once

    const Response other = post("connector/api/purchase", body("pur-key-2"));
    EXPECT_NE(id(data(other)), id(data(first)));
    // A new key is a new receipt: 4 from the first purchase and 4 from this one.
    EXPECT_EQ(sim().stock(second, 1), before + 8);
    EXPECT_FALSE(fieldError(post("connector/api/purchase", body("")), "idempotency_key").empty());

    // A key an expense already used is refused rather than answered with another record.
    const Response expense = post("connector/api/expense", json::object{{"location_id", 1},
                                                                        {"final_total", 10},
                                                                        {"transaction_date", nowStamp()},
                                                                        {"idempotency_key", "shared-key"}});
    ASSERT_EQ(expense.status, 200) << expense.body;
    // Keys are shared between expenses and purchases. The expense must succeed first, hence the
    // assert above, or the key would still be free and this purchase would be accepted.
    EXPECT_FALSE(fieldError(post("connector/api/purchase", body("shared-key")), "idempotency_key").empty());
}

} // namespace
} // namespace contract
