// Purchases, expenses, stock adjustments and transfers.
#include "sim_suite.h"

namespace contract {
namespace {

class StockContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }

    static json::object item(const char* fixture, double qty, const char* priceField, double price) {
        return json::object{{"product_id", fixtureId(fixture, "product_id")},
                            {"variation_id", fixtureId(fixture, "variation_id")},
                            {"quantity", qty},
                            {priceField, price}};
    }

    static json::value refusal(const Response& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        const json::value v = r.json();
        if (!v.is_array() || v.as_array().empty()) {
            ADD_FAILURE() << "not a refusal: " << r.body.substr(0, 300);
            return nullptr;
        }
        return v.at(0).at("error").at("message");
    }
};

TEST_F(StockContract, PurchasesRaiseStockAndCarryTheirPaymentState) {
    const int64_t supplier = fixtures().at("supplier_id").to_number<int64_t>();
    const int64_t cola = fixtureId("cola", "variation_id");
    const double before = sim().stock(cola, 2);
    json::object purchase{
        {"location_id", 2},
        {"contact_id", supplier},
        {"transaction_date", today() + " 10:00:00"},
        {"status", "received"},
        {"discount_type", "percentage"},
        {"discount_amount", 10},
        {"tax_id", 1},
        {"shipping_charges", 5},
        {"pay_term_number", 30},
        {"pay_term_type", "days"},
        {"products", json::array{item("cola", 10, "purchase_price", 10)}},
        {"payments", json::array{json::object{{"amount", 50}, {"method", "cash"}, {"account_id", nullptr}}}}};
    const Response r = post("connector/api/purchase", purchase);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::value p = data(r);
    EXPECT_NEAR(num(p, "final_total"), 105.80, 0.005); // 100 − 10 %, + 12 % tax, + 5 shipping
    EXPECT_EQ(p.at("payment_status"), "partial");
    EXPECT_TRUE(p.at("ref_no").is_string());
    EXPECT_EQ(p.at("purchase_lines").as_array().size(), 1u);
    EXPECT_EQ(sim().stock(cola, 2), before + 10);

    purchase["status"] = "ordered";
    purchase.erase("payments");
    const json::value ordered = data(post("connector/api/purchase", purchase));
    EXPECT_EQ(ordered.at("payment_status"), "due");
    EXPECT_EQ(sim().stock(cola, 2), before + 10); // nothing received yet

    const json::value list =
        get("connector/api/purchase?contact_id=" + std::to_string(supplier) + "&per_page=50").json();
    EXPECT_EQ(id(list.at("data").at(0)), id(ordered));
    for (const auto& row : list.at("data").as_array())
        EXPECT_EQ(id(row, "contact_id"), supplier);

    json::object noSupplier = purchase;
    noSupplier["contact_id"] = 1; // a customer
    EXPECT_FALSE(fieldError(post("connector/api/purchase", noSupplier), "contact_id").empty());
    json::object elsewhere = purchase;
    elsewhere["location_id"] = 3;
    elsewhere["products"] = json::array{item("untracked", 1, "purchase_price", 5)}; // not carried at branch 3
    EXPECT_FALSE(refusal(post("connector/api/purchase", elsewhere)).is_null());
}

TEST_F(StockContract, ExpensesAreListedAndRecorded) {
    const json::value categories = data(get("connector/api/expense-categories"));
    ASSERT_FALSE(categories.as_array().empty());
    const Response r =
        post("connector/api/expense",
             json::object{{"location_id", 1},
                          {"final_total", 125.5},
                          {"transaction_date", nowStamp()},
                          {"expense_category_id", id(categories.at(0))},
                          {"expense_for", 3},
                          {"additional_notes", "Pago de luz"},
                          {"payment", json::array{json::object{
                                          {"method", "cash"}, {"amount", 125.5}, {"account_id", nullptr}}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    const json::value e = data(r);
    EXPECT_EQ(num(e, "final_total"), 125.5);
    EXPECT_EQ(e.at("payment_status"), "paid");
    EXPECT_EQ(e.at("expense_category").at("name"), categories.at(0).at("name"));
    EXPECT_EQ(id(e.at("expense_for")), 3);

    const json::value list = get("connector/api/expense?location_id=1&per_page=50").json();
    EXPECT_EQ(id(list.at("data").at(0)), id(e));
    bool none = false, emptyList = false;
    const json::value many = get("connector/api/expense?per_page=200").json();
    for (const auto& row : many.at("data").as_array()) {
        none = none || row.at("expense_for").is_null();
        emptyList =
            emptyList || (row.at("expense_for").is_array() && row.at("expense_for").as_array().empty());
    }
    EXPECT_TRUE(none);
    EXPECT_TRUE(emptyList);
    EXPECT_FALSE(
        fieldError(post("connector/api/expense", json::object{{"location_id", 1}}), "final_total").empty());
}

TEST_F(StockContract, AdjustmentsLowerStockAndRefuseWhatIsNotThere) {
    const int64_t rice = fixtureId("low_stock", "variation_id"); // 3 at branch 1
    const Response r = post("connector/api/stock-adjustment",
                            json::object{{"location_id", 1},
                                         {"adjustment_type", "abnormal"},
                                         {"transaction_date", nowStamp()},
                                         {"products", json::array{item("low_stock", 2, "unit_price", 6.5)}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(num(data(r), "final_total"), 13);
    EXPECT_EQ(data(r).at("stock_adjustment_lines").as_array().size(), 1u);
    EXPECT_EQ(sim().stock(rice, 1), 1);

    const json::value message =
        refusal(post("connector/api/stock-adjustment",
                     json::object{{"location_id", 1},
                                  {"adjustment_type", "normal"},
                                  {"products", json::array{item("low_stock", 2, "unit_price", 6.5)}}}));
    EXPECT_EQ(std::string(message.as_string()).rfind("Stock insuficiente", 0), 0u);
    EXPECT_EQ(sim().stock(rice, 1), 1);
    EXPECT_EQ(id(get("connector/api/stock-adjustment?per_page=50").json().at("data").at(0)), id(data(r)));
    EXPECT_FALSE(
        fieldError(post("connector/api/stock-adjustment",
                        json::object{{"location_id", 1},
                                     {"adjustment_type", "robo"},
                                     {"products", json::array{item("low_stock", 1, "unit_price", 6.5)}}}),
                   "adjustment_type")
            .empty());
}

TEST_F(StockContract, TransfersMoveStockBetweenBranches) {
    const int64_t cola = fixtureId("cola", "variation_id"); // 200 at branch 3, 50 at branch 1
    const json::object transfer{{"location_id", 3},
                                {"transfer_location_id", 1},
                                {"transaction_date", nowStamp()},
                                {"status", "completed"},
                                {"products", json::array{item("cola", 24, "unit_price", 8)}}};
    const Response r = post("connector/api/stock-transfer", transfer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(num(data(r), "final_total"), 192);
    EXPECT_EQ(data(r).at("sell_lines").as_array().size(), 1u);
    EXPECT_EQ(sim().stock(cola, 3), 176);
    EXPECT_EQ(sim().stock(cola, 1), 74);
    EXPECT_EQ(id(get("connector/api/stock-transfer?per_page=50").json().at("data").at(0)), id(data(r)));

    json::object tooMuch = transfer;
    tooMuch["products"] = json::array{item("cola", 1000, "unit_price", 8)};
    EXPECT_FALSE(refusal(post("connector/api/stock-transfer", tooMuch)).is_null());
    EXPECT_EQ(sim().stock(cola, 3), 176);
    json::object same = transfer;
    same["transfer_location_id"] = 3;
    EXPECT_FALSE(fieldError(post("connector/api/stock-transfer", same), "transfer_location_id").empty());
}

} // namespace
} // namespace contract
