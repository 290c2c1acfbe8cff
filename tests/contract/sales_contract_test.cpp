// Sales, payments, cash registers, payment methods and profit and loss.
#include "sim_suite.h"

#include <set>

namespace contract {
namespace {

// Checks the sales side of the ERP API: listing, creating and finishing sales, paying them, tying
// them to cash registers and reporting profit. The tests build their input with line() and
// sellInput(), send it with createSell(), and then compare the answer with stock, key counts or a
// second read. The data is reset before each test, so expected stock and totals can be worked out
// from the seed and the sale just made. Requests that name no user run under the default session,
// while the register and report tests pass the cashier or the manager to check permissions.
class SalesContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }

    static json::object line(const char* fixture, double qty, double price) {
        return json::object{{"product_id", fixtureId(fixture, "product_id")},
                            {"variation_id", fixtureId(fixture, "variation_id")},
                            {"quantity", qty},
                            {"unit_price", price}};
    }

    // Builds one sale without the "sells" wrapper, so that the same object serves createSell(),
    // which adds it, and the PUT that finishes a draft, which must not have it. An empty key or
    // payment list is left out altogether, so the member is absent and not empty.
    static json::object sellInput(json::array products, const std::string& key,
                                  const std::string& status = "final", json::array payments = {}) {
        json::object s{{"location_id", 1},
                       {"contact_id", 1},
                       {"transaction_date", nowStamp()},
                       {"status", status},
                       {"products", std::move(products)}};
        // A draft is marked as suspended here. Other sales get no is_suspend member, so a PUT that
        // finishes a draft has to add it as 0 itself.
        if (status == "draft")
            s["is_suspend"] = 1;
        if (!payments.empty())
            s["payments"] = std::move(payments);
        if (!key.empty())
            s["idempotency_key"] = key;
        return s;
    }

    static Response createSell(const json::object& input) {
        return post("connector/api/sell", json::object{{"sells", json::array{input}}});
    }
};

TEST_F(SalesContract, ListSellsHonoursItsQueryAndMixesQuotationsIn) {
    const std::string from = daysAgo(60), to = today();
    const json::value page =
        get("connector/api/sell?start_date=" + from + "&end_date=" + to + "&per_page=1000&order_by_date=asc")
            .json();
    const json::array& rows = page.at("data").as_array();
    // Makes sure that the checks in the loop run on a good amount of data and do not pass on an
    // empty list.
    ASSERT_GT(rows.size(), 300u);
    bool quotation = false, proforma = false;
    std::string previous;
    for (const auto& s : rows) {
        const std::string date = text(s, "transaction_date");
        EXPECT_GE(date.substr(0, 10), from);
        EXPECT_LE(date.substr(0, 10), to);
        // Dates are compared as text, which works because the year comes first. The empty starting
        // value sorts before any date, and equal stamps are allowed.
        EXPECT_LE(previous, date);
        previous = date;
        quotation = quotation || num(s, "is_quotation") == 1;
        // sub_status is not text on every row, so its type is tested before the comparison.
        proforma = proforma || (s.at("sub_status").is_string() && s.at("sub_status") == "proforma");
        for (const char* member :
             {"id", "invoice_no", "final_total", "payment_status", "status", "location_id", "contact",
              "sell_lines", "payment_lines", "pay_term_number", "pay_term_type"})
            ASSERT_TRUE(s.as_object().contains(member)) << member;
    }
    EXPECT_TRUE(quotation);
    EXPECT_TRUE(proforma);

    const json::value small = get("connector/api/sell?per_page=7&page=2&order_by_date=desc").json();
    EXPECT_EQ(small.at("data").as_array().size(), 7u);
    EXPECT_EQ(num(small.at("meta"), "current_page"), 2);

    const json::value due = get("connector/api/sell?payment_status=due&per_page=200").json();
    // The loop below would pass without checking anything if the list were empty.
    ASSERT_FALSE(due.at("data").as_array().empty());
    for (const auto& s : due.at("data").as_array())
        EXPECT_EQ(s.at("payment_status"), "due");
    const json::value held =
        get("connector/api/sell?status=draft&location_id=1&per_page=100&order_by_date=desc").json();
    int suspended = 0;
    for (const auto& s : held.at("data").as_array()) {
        EXPECT_EQ(s.at("status"), "draft");
        EXPECT_EQ(num(s, "location_id"), 1);
        suspended += num(s, "is_suspend") == 1;
    }
    EXPECT_GE(suspended, 2);
}

TEST_F(SalesContract, OneIdempotencyKeyMakesOneSaleAndAFinalSaleLowersStock) {
    const int64_t variation = fixtureId("water", "variation_id");
    const double before = sim().stock(variation, 1);
    // Three units at 5 make 15, while the payment is 20. The total stays at 15 and the sale counts
    // as paid.
    const json::object input = sellInput({line("water", 3, 5.0)}, "k-one-sale", "final",
                                         {json::object{{"amount", 20}, {"method", "cash"}}});
    const Response first = createSell(input);
    ASSERT_EQ(first.status, 200) << first.body;
    const json::value created = data(first);
    ASSERT_TRUE(created.is_object());
    const int64_t saleId = id(created);
    EXPECT_EQ(created.at("idempotency_key"), "k-one-sale");
    EXPECT_EQ(num(created, "final_total"), 15);
    EXPECT_EQ(created.at("payment_status"), "paid");
    EXPECT_TRUE(created.at("invoice_no").is_string());

    const Response repeat = createSell(input);
    ASSERT_EQ(repeat.status, 200);
    EXPECT_EQ(id(data(repeat)), saleId);
    EXPECT_EQ(sim().countSalesWithKey("k-one-sale"), 1);
    // Both posts have been answered by now, yet stock fell by 3 and not 6, so the repeat did not
    // sell again.
    EXPECT_EQ(sim().stock(variation, 1), before - 3);

    const json::value fetched = data(get("connector/api/sell/" + std::to_string(saleId)));
    EXPECT_EQ(id(fetched), saleId); // a record, not a list
    EXPECT_EQ(fetched.at("sell_lines").as_array().size(), 1u);
}

TEST_F(SalesContract, WithoutStockASaleIsRefusedInASuccessAnswerAndNothingIsRecorded) {
    const int64_t variation = fixtureId("low_stock", "variation_id"); // 3 at location 1
    const Response r = createSell(sellInput({line("low_stock", 5, 6.5)}, "k-no-stock"));
    // A refusal for stock has status 200. What tells it apart is the body, a list whose first
    // entry holds an error, so a client must read the body before it treats a sale as saved.
    ASSERT_EQ(r.status, 200);
    const json::value body = r.json();
    ASSERT_TRUE(body.is_array());
    const std::string message = text(body.at(0).at("error"), "message");
    EXPECT_EQ(message.rfind("Stock insuficiente para", 0), 0u) << message;
    EXPECT_EQ(sim().countSalesWithKey("k-no-stock"), 0);
    EXPECT_EQ(sim().stock(variation, 1), 3);

    // Untracked products are never refused; overselling switched on lets the sale through.
    EXPECT_TRUE(data(createSell(sellInput({line("untracked", 500, 10)}, "k-untracked"))).is_object());
    sim().setOverselling(true);
    EXPECT_EQ(data(get("connector/api/business-details")).at("pos_settings").at("allow_overselling"), 1);
    // Uses the key of the refused sale again: the refusal did not claim it, so the sale can still
    // be made under it.
    EXPECT_TRUE(data(createSell(sellInput({line("low_stock", 5, 6.5)}, "k-no-stock"))).is_object());
    // The 3 in stock less the 5 sold gives -2; with overselling on, stock may go below zero.
    EXPECT_EQ(sim().stock(variation, 1), -2);
}

TEST_F(SalesContract, ASuspendedDraftIsFinishedWithAnUnwrappedPut) {
    const int64_t variation = fixtureId("cola", "variation_id");
    const double before = sim().stock(variation, 1);
    const json::value draft = data(createSell(sellInput({line("cola", 2, 8)}, "k-held", "draft")));
    ASSERT_TRUE(draft.is_object());
    EXPECT_EQ(num(draft, "is_suspend"), 1);
    EXPECT_EQ(sim().stock(variation, 1), before); // a draft moves no stock
    const std::string path = "connector/api/sell/" + std::to_string(id(draft));

    // The empty key leaves the member out, so the update does not send one. The count at the end
    // shows that the sale still carries the key of its draft.
    json::object finish =
        sellInput({line("cola", 2, 8)}, "", "final", {json::object{{"amount", 16}, {"method", "card"}}});
    // The location is left out of the update, which is accepted without it.
    finish.erase("location_id");
    finish["is_suspend"] = 0;
    EXPECT_EQ(put(path, json::object{{"sells", json::array{finish}}}).status, 422); // must not be wrapped
    const Response r = put(path, finish);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::value done = data(r);
    EXPECT_EQ(done.at("status"), "final");
    EXPECT_EQ(num(done, "is_suspend"), 0);
    EXPECT_EQ(done.at("payment_status"), "paid");
    EXPECT_TRUE(done.at("invoice_no").is_string());
    // Stock moves when the draft becomes final: it was unchanged after the draft and is 2 lower
    // now.
    EXPECT_EQ(sim().stock(variation, 1), before - 2);
    EXPECT_EQ(sim().countSalesWithKey("k-held"), 1);
    EXPECT_EQ(put("connector/api/sell/99999999", finish).status, 404);
}

TEST_F(SalesContract, MalformedSalesGetValidationAnswers) {
    struct Case {
        const char* name;
        json::value body;
        const char* field;
    };
    json::object noProducts = sellInput({}, "k-x");
    // Product 1 is paired with a variation that is not its own, so each id is plausible and just
    // the combination is wrong.
    json::object badVariation =
        sellInput({json::object{{"product_id", 1}, {"variation_id", 2}, {"quantity", 1}}}, "");
    json::object noContact = sellInput({line("water", 1, 5)}, "");
    noContact.erase("contact_id");
    // The expected field is a dotted path with list positions counted from 0, so
    // sells.0.products.0.variation_id is the first line of the first sale.
    const Case cases[] = {
        {"bare sale", sellInput({line("water", 1, 5)}, ""), "sells"},
        {"empty list", json::object{{"sells", json::array{}}}, "sells"},
        {"no products", json::object{{"sells", json::array{noProducts}}}, "sells.0.products"},
        {"variation of another product", json::object{{"sells", json::array{badVariation}}},
         "sells.0.products.0.variation_id"},
        {"no customer", json::object{{"sells", json::array{noContact}}}, "sells.0.contact_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r = post("connector/api/sell", c.body);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_FALSE(fieldError(r, c.field).empty()) << r.body;
    }
}

TEST_F(SalesContract, PaymentsUpdateTheStatusAndHonourTheirKey) {
    // Five units at 8 without a payment give a sale of 40 that is due in full, the starting point
    // for the steps below.
    const json::value sale = data(createSell(sellInput({line("cola", 5, 8)}, "k-credit")));
    const std::string path = "connector/api/transaction/" + std::to_string(id(sale)) + "/payment";
    json::value info = data(get(path));
    EXPECT_EQ(num(info, "final_total"), 40);
    EXPECT_EQ(num(info, "total_paid"), 0);
    EXPECT_EQ(info.at("payment_status"), "due");

    struct Step {
        json::object body;
        const char* status;
        double paid;
    };
    // The first payment brings the total to 15 and the replay with the same key leaves it there.
    // The last one, without a key, adds 25 and reaches 40, which turns the status to paid.
    const Step steps[] = {
        {{{"amount", 15}, {"method", "cash"}, {"idempotency_key", "p-1"}}, "partial", 15},
        {{{"amount", 15}, {"method", "cash"}, {"idempotency_key", "p-1"}}, "partial", 15}, // a replay
        {{{"amount", 25}, {"method", "custom_pay_1"}, {"account_id", nullptr}}, "paid", 40},
    };
    for (const Step& s : steps) {
        const Response r = post(path, s.body);
        ASSERT_EQ(r.status, 200) << r.body;
        info = data(r);
        EXPECT_EQ(info.at("payment_status"), s.status);
        EXPECT_EQ(num(info, "total_paid"), s.paid);
    }
    EXPECT_EQ(sim().countPaymentsWithKey("p-1"), 1);
    // Three posts left two payment lines, because the replay did not add its own.
    ASSERT_EQ(info.at("payment_lines").as_array().size(), 2u);
    EXPECT_TRUE(info.at("payment_lines").at(0).at("paid_on").is_string());

    EXPECT_EQ(post(path, json::object{{"amount", 0}, {"method", "cash"}}).status, 422);
    EXPECT_EQ(
        post("connector/api/transaction/99999999/payment", json::object{{"amount", 1}, {"method", "cash"}})
            .status,
        404);
    // A quotation exists but takes no payment, so the answer is 422 and not the 404 of an unknown
    // id.
    const int64_t quotation = fixtures().at("sales").at("quotation").at(0).to_number<int64_t>();
    EXPECT_EQ(post("connector/api/transaction/" + std::to_string(quotation) + "/payment",
                   json::object{{"amount", 1}, {"method", "cash"}})
                  .status,
              422);
    const json::value methods = get("connector/api/payment-methods").json();
    EXPECT_EQ(methods.at("cash"), "Efectivo");
    EXPECT_TRUE(methods.as_object().contains("custom_pay_1"));
}

TEST_F(SalesContract, RegistersOpenCloseAndTakeTheirSales) {
    // Has to run before the cashier opens a register, since having none open is the reason for the
    // refusal.
    const Response none =
        post("api/pos/sell/" + std::to_string(fixtures().at("sales").at("due").at(0).to_number<int64_t>()) +
                 "/attach-register",
             json::object{}, cajero());
    EXPECT_EQ(none.status, 422); // no register open yet

    const Response opened =
        post("connector/api/cash-register",
             json::object{{"status", "open"}, {"location_id", 1}, {"initial_amount", 250.5}}, cajero());
    ASSERT_EQ(opened.status, 200) << opened.body;
    const int64_t reg = id(data(opened));
    EXPECT_EQ(data(opened).at("status"), "open");

    const json::value sale = data(createSell(sellInput({line("water", 1, 5)}, "k-reg")));
    // The body is empty, so the register is found through the user who asks. The sale was made
    // under the default session and still ends up in the cashier's register.
    const Response attached =
        post("api/pos/sell/" + std::to_string(id(sale)) + "/attach-register", json::object{}, cajero());
    ASSERT_EQ(attached.status, 200) << attached.body;
    EXPECT_EQ(num(data(get("connector/api/sell/" + std::to_string(id(sale)))), "cash_register_id"), reg);

    const std::string close = "api/pos/cash-register/" + std::to_string(reg) + "/close";
    // The refused close leaves the register open, so the cashier's own close succeeds next and a
    // second one gets 422.
    EXPECT_EQ(post(close, json::object{{"closing_amount", 0}}, gerente()).status,
              403); // someone else's register
    EXPECT_EQ(post(close, json::object{{"closing_amount", 0}}, cajero()).status, 200);
    EXPECT_EQ(post(close, json::object{{"closing_amount", 0}}, cajero()).status, 422);
    EXPECT_EQ(
        post("connector/api/cash-register", json::object{{"status", "open"}, {"location_id", 3}}, cajero())
            .status,
        422); // not one of the cashier's branches
}

TEST_F(SalesContract, ProfitAndLossIsComputedFromTheDataAndNeedsItsPermission) {
    const std::string q = "connector/api/profit-loss-report?start_date=" + today() + "&end_date=" + today();
    EXPECT_EQ(get(q, cajero()).status, 403);
    // Taken before the new sale, so that the checks further down can compare differences and do
    // not depend on what the seed sold today.
    const json::value before = data(get(q, gerente()));
    for (const char* member :
         {"total_sell", "total_purchase", "gross_profit", "net_profit", "total_expense", "total_sell_return",
          "total_purchase_return", "total_sell_discount", "total_purchase_discount",
          "total_sell_shipping_charge", "total_sell_additional_expense", "opening_stock", "closing_stock",
          "total_adjustment", "total_reward_amount", "total_recovered"})
        EXPECT_NO_THROW(num(before, member)) << member;

    // Today's final sales add up to total_sell.
    double sum = 0;
    // Asks for the whole day without a page limit, as a sum over one page could fall short of the
    // report.
    const json::value sales =
        get("connector/api/sell?start_date=" + today() + "&end_date=" + today() + "&per_page=-1").json();
    for (const auto& s : sales.at("data").as_array())
        if (s.at("status") == "final")
            sum += num(s, "final_total");
    // Half a cent of tolerance absorbs rounding in the floating-point sum.
    EXPECT_NEAR(num(before, "total_sell"), sum, 0.005);

    data(createSell(sellInput({line("cola", 2, 8)}, "k-pl")));
    const json::value after = data(get(q, gerente()));
    // Two units at 8, dated today, must raise the day's sales by 16.
    EXPECT_NEAR(num(after, "total_sell") - num(before, "total_sell"), 16, 0.005);
    EXPECT_LT(num(after, "gross_profit") - num(before, "gross_profit"), 16); // the cost is counted
    const json::value branch = data(get(q + "&location_id=2", gerente()));
    // The sale of 16 was made at location 1, so a report limited to location 2 has to show less
    // than the one for the whole business.
    EXPECT_LT(num(branch, "total_sell"), num(after, "total_sell"));
}

} // namespace
} // namespace contract
