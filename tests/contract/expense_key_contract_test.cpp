// A retried expense create: the idempotency key books it once.
#include "sim_suite.h"

namespace contract {
namespace {

// Posts expenses with equal, different and empty idempotency keys, compares the ids in the answers
// and then counts what was booked.
class ExpenseKeyContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }
};

TEST_F(ExpenseKeyContract, TheSameKeyAnswersTheFirstExpense) {
    const auto body = [](const char* key, double amount) {
        return json::object{{"location_id", 1},
                            {"final_total", amount},
                            {"transaction_date", nowStamp()},
                            {"additional_notes", "Reintento"},
                            {"idempotency_key", key}};
    };
    const Response first = post("connector/api/expense", body("exp-key-1", 40));
    ASSERT_EQ(first.status, 200) << first.body;
    const Response again = post("connector/api/expense", body("exp-key-1", 40));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(id(data(again)), id(data(first)));
    const Response other = post("connector/api/expense", body("exp-key-2", 40));
    EXPECT_NE(id(data(other)), id(data(first)));
    // An empty key is refused with a field error, not treated as if no key had been sent.
    EXPECT_FALSE(fieldError(post("connector/api/expense", body("", 40)), "idempotency_key").empty());

    int booked = 0;
    const json::value list = get("connector/api/expense?per_page=200").json();
    for (const auto& row : list.at("data").as_array()) {
        const json::value* note = row.as_object().if_contains("additional_notes");
        // The shared note marks this test's expenses, and a row without the member gives a null
        // pointer and counts as 0.
        booked += note && *note == "Reintento" ? 1 : 0;
    }
    // Four creates were sent: the repeat added nothing and the empty key was refused, which leaves
    // two.
    EXPECT_EQ(booked, 2);
}

} // namespace
} // namespace contract
