/*
 * Covers the product catalog in two halves: the requests and replies for categories, brands,
 * units, taxes, stock and products, and the local rules that work on records already fetched. The
 * local half derives stock, prices, category levels and the quantities held by queued sales. Its
 * records are built from JSON text through small helpers, so no request is involved. A recurring
 * distinction is between a known zero and a value that is not known at all.
 */
#include "erp_wire_support.h"
#include "lib/erp/catalog.h"
#include "lib/outbox.h"

using namespace vdr;
using namespace vdr::test;

namespace {

using CatalogWire = ErpWireTest;

TEST_F(CatalogWire, EveryOperationOnTheWire) {
    checkWire({
        {"getCategories",
         R"({"data":[{"id":1,"name":"Bebidas","sub_categories":[{"id":2,"name":"Gaseosas","parent_id":1}]}]})",
         [&] {
             // The nested sub_categories are read as category records of their own.
             auto categories = run(getCategories());
             ASSERT_EQ(categories.size(), 1u);
             EXPECT_EQ(categories[0].subCategories()[0].parentId(), 1);
         },
         "GET", "/connector/api/taxonomy?type=product", nullptr},
        {"createCategory", R"({"data":{"id":9,"name":"Snacks"}})",
         [&] {
             // The name and parent come from the caller, and the unset third field is left out.
             // The call itself adds category_type "product", the same type that getCategories asks
             // for.
             run(createCategory({"Snacks", 1, std::nullopt}));
         },
         "POST", "/connector/api/taxonomy", R"({"name":"Snacks","parent_id":1,"category_type":"product"})"},
        {"getBrands", R"({"data":[{"id":3,"name":"Pepsi"}]})",
         [&] { EXPECT_EQ(run(getBrands())[0].name(), "Pepsi"); }, "GET", "/connector/api/brand", nullptr},
        {"createBrand", R"({"data":{"id":4}})",
         [&] {
             run(createBrand({"Coca-Cola", "Bebidas"}));
         },
         "POST", "/connector/api/brand", R"({"name":"Coca-Cola","description":"Bebidas"})"},
        {"getUnits", R"({"data":[{"id":1,"actual_name":"Unidad","short_name":"Ud"}]})",
         [&] { EXPECT_EQ(run(getUnits())[0].shortName(), "Ud"); }, "GET", "/connector/api/unit", nullptr},
        {"getTaxes", R"({"data":[{"id":1,"name":"IVA","amount":"12.00"}]})",
         [&] { EXPECT_EQ(run(getTaxes())[0].amount(), 12); }, "GET", "/connector/api/tax", nullptr},
        {"getProductStock for a live reading",
         R"({"data":[{"product_id":5,"variation_id":10,"stock":"7.500","location_id":"2","alert_quantity":null}]})",
         [&] {
             StockFilters f;
             f.location_id = 2;
             f.product_id = 5;
             auto rows = run(getProductStock(f));
             ASSERT_EQ(rows.size(), 1u);
             // Quantities arrive as decimal text, so "7.500" reads as 7.5.
             EXPECT_EQ(rows[0].stock(), 7.5);
             EXPECT_EQ(rows[0].locationId(), 2);
             // A null alert quantity reads as 0 here, not as an absent value.
             EXPECT_EQ(rows[0].alertQuantity(), 0);
         },
         "GET", "/connector/api/product-stock-report?location_id=2&product_id=5", nullptr},
        {"getProductStock without filters", R"({"data":[]})", [&] { run(getProductStock()); }, "GET",
         "/connector/api/product-stock-report", nullptr},
        {"getAllowOverselling", R"({"data":{"pos_settings":{"allow_overselling":"1"}}})",
         [&] { EXPECT_TRUE(run(getAllowOverselling())); }, "GET", "/connector/api/business-details", nullptr},
        {"getProducts for a location catalog", R"({"data":[{"id":5,"name":"Agua"}]})",
         [&] {
             // Filters left unset do not appear in the query string, so no empty name or page is
             // sent.
             ProductQuery q;
             q.location_id = 2;
             q.per_page = 1000;
             EXPECT_EQ(run(getProducts(q))[0].name(), "Agua");
         },
         "GET", "/connector/api/product?location_id=2&per_page=1000", nullptr},
        {"getProducts with every filter", R"({})",
         [&] {
             // The values fill location, category, brand, name, page size and page in that order.
             // The space in the name becomes a plus sign in the query.
             ProductQuery q{1, 2, 3, QStringLiteral("agua pura"), 50, 2};
             // A reply without data reads as an empty list instead of failing.
             EXPECT_TRUE(run(getProducts(q)).empty());
         },
         "GET",
         "/connector/api/product?location_id=1&category_id=2&brand_id=3&name=agua+pura&per_page=50&page=2",
         nullptr},
        {"getProductById inside a list", R"({"data":[{"id":5,"name":"Agua"}]})",
         [&] {
             // The product comes inside a list even though one id was asked for.
             auto p = run(getProductById(5));
             ASSERT_TRUE(p);
             EXPECT_EQ(p->id(), 5);
         },
         "GET", "/connector/api/product/5", nullptr},
        {"createProduct", R"({"data":{"id":6}})",
         [&] {
             // Assigning nullptr to category_id sends an explicit null, while fields never
             // touched, such as brand_id, are left out. The stock flag goes out as 1, not true.
             NewProduct p;
             p.name = "Jugo";
             p.unit_id = 1;
             p.category_id = nullptr;
             p.tax = 1;
             p.single_dpp = 4.25;
             p.single_dsp_inc_tax = 6;
             p.enable_stock = true;
             run(createProduct(p));
         },
         "POST", "/connector/api/product",
         R"({"name":"Jugo","unit_id":1,"category_id":null,"tax":1,"single_dpp":4.25,"single_dsp_inc_tax":6,"enable_stock":1})"},
        {"updateProduct sends only the changes", R"({"data":{"id":6}})",
         [&] {
             // Updates share the struct used for creation, so it must be possible to leave even
             // the name unset. A false enable_stock still goes out as 0; if it were dropped,
             // tracking could not be switched off through an update.
             NewProduct p;
             p.alert_quantity = 3;
             p.enable_stock = false;
             p.brand_id = std::optional<qint64>(); // a picker with nothing chosen: left out, never null
             run(updateProduct(6, p));
         },
         "PUT", "/connector/api/product/6", R"({"alert_quantity":3,"enable_stock":0})"},
    });
}

TEST_F(CatalogWire, ServerErrorsReachTheCaller) {
    answer(422, R"({"errors":{"name":["El nombre es obligatorio."]}})");
    try {
        // The product is empty, yet the error seen here is the server's 422 with its own text; no
        // local check gets in first.
        run(createProduct({}));
        FAIL() << "no error";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.message(), "El nombre es obligatorio.");
    }
}

// Builds a record straight from JSON text, for the tests that need no request.
Product product(std::string_view text) {
    return Product(J(text));
}

// Variation 10 has rows for locations 3 and 1, variation 11 has none, and variation 12 sits in a
// second group. Ids and amounts mix text and numbers on purpose of the loose-typing checks. The
// tests below search for the exact text of the enable_stock member, so its spelling and spacing
// have to stay as they are.
const char* kTracked = R"({"id":5,"enable_stock":1,"product_variations":[
    {"variations":[
        {"id":10,"sell_price_inc_tax":"12.50","default_sell_price":"11.00",
         "group_prices":[{"price_group_id":"2","price_inc_tax":"10.75"}],
         "variation_location_details":[{"location_id":"3","qty_available":"4.5"},{"location_id":1,"qty_available":0}]},
        {"id":"11","variation_location_details":[]}]},
    {"variations":[{"id":12,"variation_location_details":[{"location_id":3,"qty_available":9}]}]}]})";

TEST(CatalogLocal, KnownStockOfTrackedAndUntrackedProducts) {
    const Product tracked = product(kTracked);
    EXPECT_EQ(knownStock(tracked, 10, 3), 4.5); // the row's location comes as text
    EXPECT_EQ(knownStock(tracked, 10, 1), 0.0);
    EXPECT_EQ(knownStock(tracked, 10, 7), 0.0); // no row for the location
    EXPECT_EQ(knownStock(tracked, 11, 3), 0.0);
    EXPECT_EQ(knownStock(tracked, 12, 3), 9.0); // second group
    // A variation the product does not contain is unknown, which differs from the 0 of a known
    // variation without a row.
    EXPECT_EQ(knownStock(tracked, 99, 3), std::nullopt);

    for (const char* flag : {R"("enable_stock":0,)", R"("enable_stock":null,)", ""}) {
        std::string text = kTracked;
        // 17 is the length of the member with its trailing comma, so the replacement leaves valid
        // JSON. The empty flag removes the member altogether. In these three cases the stock rows
        // are still present but must not be used.
        text.replace(text.find(R"("enable_stock":1,)"), 17, flag);
        EXPECT_EQ(knownStock(product(text), 10, 3), std::nullopt) << flag;
    }
    // The server's loose typing: 1 written as text (or true) still means tracked.
    for (const char* flag : {R"("enable_stock":"1",)", R"("enable_stock":true,)"}) {
        std::string text = kTracked;
        text.replace(text.find(R"("enable_stock":1,)"), 17, flag);
        EXPECT_EQ(knownStock(product(text), 10, 3), 4.5) << flag;
    }
}

TEST(CatalogLocal, PricesFromTheFirstVariation) {
    const Product p = product(kTracked);
    ASSERT_TRUE(firstVariation(p));
    EXPECT_EQ(firstVariation(p)->id(), 10);
    // The price with tax, 12.50, wins over the default price of 11.00.
    EXPECT_EQ(productPrice(p), 12.5);
    // The group id in the fixture is the text "2" and still matches the number.
    EXPECT_EQ(productPriceForGroup(p, 2), 10.75);
    EXPECT_EQ(productPriceForGroup(p, 5), 12.5); // no entry for the group
    EXPECT_EQ(productPriceForGroup(p, 0), 12.5);
    EXPECT_EQ(productPriceForGroup(p, std::nullopt), 12.5);

    struct Case {
        const char* product;
        double price;
    };
    // The default price steps in when the price with tax is missing or null. A price of "0" is a
    // real price and stays 0, even with a default of 7. Only the first group is looked at: when it
    // is empty the result is 0, although the second group has a variation priced 5. Malformed or
    // missing groups also give 0.
    const Case cases[] = {
        {R"({"product_variations":[{"variations":[{"id":1,"default_sell_price":"11.00"}]}]})", 11},
        {R"({"product_variations":[{"variations":[{"id":1,"sell_price_inc_tax":null,"default_sell_price":7}]}]})",
         7},
        {R"({"product_variations":[{"variations":[{"id":1,"sell_price_inc_tax":"0","default_sell_price":7}]}]})",
         0},
        {R"({"product_variations":[{"variations":[{"id":1}]}]})", 0},
        {R"({"product_variations":[{"variations":[]},{"variations":[{"id":2,"sell_price_inc_tax":5}]}]})", 0},
        {R"({"product_variations":[]})", 0},
        {R"({"product_variations":"x"})", 0},
        {R"({})", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productPrice(product(c.product)), c.price) << c.product;
    EXPECT_FALSE(firstVariation(product(R"({"product_variations":[{"variations":[]}]})")));
}

// A parent comes directly before its descendants, and the number counts the steps down from the
// root. A1a therefore follows A1 at level 2, before its parent's sibling A2 at level 1.
TEST(CatalogLocal, FlattenCategoriesDepthFirstWithLevels) {
    const json::value tree = J(R"([
        {"id":1,"name":"A","sub_categories":[
            {"id":2,"name":"A1","sub_categories":[{"id":3,"name":"A1a"}]},
            {"id":4,"name":"A2","sub_categories":[]}]},
        {"id":5,"name":"B"}])");
    const auto categories = recordsOf<Category>(&tree);
    const std::vector<CategoryOption> expected = {
        {1, "A", 0}, {2, "A1", 1}, {3, "A1a", 2}, {4, "A2", 1}, {5, "B", 0},
    };
    EXPECT_EQ(flattenCategories(categories), expected);
    EXPECT_TRUE(flattenCategories({}).empty());
}

// Makes a queued entry with the fields these tests need; the status is pending unless a test says
// otherwise.
OutboxItem item(qint64 id, std::string kind, std::string payload, std::string status = "pending") {
    OutboxItem i;
    i.id = id;
    i.kind = std::move(kind);
    i.payload = J(payload);
    i.status = std::move(status);
    return i;
}

// Entry 1 holds 2 of variation 10 and 1 of variation 11. Entry 2 adds 1.5 although it has failed
// and is suspended, and its location is text. Entry 3 is for another location and entry 4 is a
// payment, so neither counts. Entries 5 and 6 lack products or sales and add nothing. In entry 7
// the line without a variation is skipped.
TEST(CatalogLocal, ReservedStockCountsQueuedSalesOfTheLocation) {
    const std::vector<OutboxItem> items = {
        item(
            1, "sell",
            R"({"sells":[{"location_id":3,"products":[{"variation_id":10,"quantity":2},{"variation_id":"11","quantity":"1"}]}]})"),
        item(
            2, "sell",
            R"({"sells":[{"location_id":"3","is_suspend":1,"products":[{"variation_id":10,"quantity":"1.5"}]}]})",
            "failed"),
        item(3, "sell", R"({"sells":[{"location_id":4,"products":[{"variation_id":10,"quantity":5}]}]})"),
        item(
            4, "payment",
            R"({"amount":10,"method":"cash","location_id":3,"products":[{"variation_id":10,"quantity":9}]})"),
        item(5, "sell", R"({"sells":[{"location_id":3}]})", "syncing"),
        item(6, "sell", R"({"nothing":true})"),
        item(
            7, "sell",
            R"({"sells":[{"location_id":3,"products":[{"quantity":4},{"variation_id":12,"quantity":"abc"}]}]})"),
    };
    const ReservedQuantities reserved = reservedStockOf(items, 3);
    // 2 from the first entry and 1.5 from the second.
    EXPECT_EQ(reserved.of(10), 3.5);
    EXPECT_EQ(reserved.of(11), 1);
    // The quantity "abc" counts as 0 but still creates an entry, which is why three entries are
    // expected below.
    EXPECT_EQ(reserved.of(12), 0);
    EXPECT_FALSE(reserved.has(13));
    EXPECT_EQ(reserved.entries().size(), 3u);
    EXPECT_TRUE(reservedStockOf(items, 9).empty());

    // Kept in the persisted query cache: JSON and back unchanged.
    const json::object asJson = reserved.toJson();
    EXPECT_EQ(json::value(asJson), J(R"({"10":3.5,"11":1,"12":0})"));
    EXPECT_EQ(ReservedQuantities::fromJson(json::value(asJson)), reserved);
    // Goes through real text as well, since a parsed number may have another type than the one
    // written.
    EXPECT_EQ(ReservedQuantities::fromJson(parseJson(toJsonText(json::value(asJson))).value()), reserved);
    // Keys that are not whole numbers are dropped, here "x" and "1.5".
    EXPECT_TRUE(ReservedQuantities::fromJson(J(R"({"x":1,"1.5":2})")).empty());
}

TEST(CatalogLocal, ProductRecordsKeepWhatTheyDoNotKnow) {
    const Product p = product(R"({"id":"5","name":"Agua","sku":1001,"unit":{"actual_name":"Botella"},
        "brand":{"name":"Salvavidas"},"category":null,"warranty_id":3})");
    EXPECT_EQ(p.id(), 5);
    // A numeric sku is kept as text.
    EXPECT_EQ(p.sku(), QString("1001"));
    // The unit's name is read from actual_name, the brand's from name.
    EXPECT_EQ(p.unitName(), QString("Botella"));
    EXPECT_EQ(p.brandName(), QString("Salvavidas"));
    EXPECT_FALSE(p.categoryName());
    // A member without an accessor used here stays reachable through the raw record.
    EXPECT_EQ(p.raw().at("warranty_id"), json::value(3));
}

} // namespace
