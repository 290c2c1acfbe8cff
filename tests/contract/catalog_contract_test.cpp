// Catalog and stock: taxonomy, brands, units, taxes, products, pictures, stock report.
#include "sim_suite.h"

#include <functional>
#include <set>

namespace contract {
namespace {

// The simulator is reset before each test, because the tests here add taxonomy entries, brands and
// products while others check fixed ids, counts and prices.
class CatalogContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }

    // Searches every variation group of the product and returns null when the id is in none. The
    // pointer refers into `product`, so the caller must keep that value alive while using it.
    static const json::object* variationOf(const json::value& product, int64_t variationId) {
        for (const auto& group : product.at("product_variations").as_array())
            for (const auto& v : group.at("variations").as_array())
                if (id(v) == variationId)
                    return &v.as_object();
        return nullptr;
    }
};

// A one-pixel JPEG.
const char* kJpeg =
    "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP////////////////////////////////////////"
    "//////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgB"
    "AQABPxA=";

// Walks the category tree to measure its depth, then checks creation and the reference lists that
// a product form draws on.
TEST_F(CatalogContract, TaxonomyIsAThreeLevelTree) {
    const json::value tree = data(get("connector/api/taxonomy?type=product"));
    int depth = 0;
    // A std::function because the lambda calls itself by name, which a lambda held in an `auto`
    // variable could not do here.
    std::function<void(const json::value&, int)> walk = [&](const json::value& list, int level) {
        for (const auto& c : list.as_array()) {
            EXPECT_TRUE(c.at("name").is_string());
            depth = std::max(depth, level);
            // A category may lack the key altogether, which ends the descent on that branch.
            if (const auto* subs = c.as_object().if_contains("sub_categories"))
                walk(*subs, level + 1);
        }
    };
    walk(tree, 0);
    // Levels count from 0, so root, child and grandchild give 0, 1 and 2: a depth of 2 means three
    // levels.
    EXPECT_EQ(depth, 2);

    const Response created =
        post("connector/api/taxonomy",
             json::object{{"name", "Helados"}, {"parent_id", 1}, {"category_type", "product"}});
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(data(created).at("parent_id"), 1);
    // The name is the field left out, so the error has to be filed under it.
    EXPECT_FALSE(
        fieldError(post("connector/api/taxonomy", json::object{{"category_type", "product"}}), "name")
            .empty());
    EXPECT_EQ(data(post("connector/api/brand", json::object{{"name", "Marca nueva"}})).at("name"),
              "Marca nueva");
    EXPECT_EQ(post("connector/api/brand", json::object{{"description", "sin nombre"}}).status, 422);

    const json::value units = data(get("connector/api/unit"));
    EXPECT_TRUE(units.at(0).at("actual_name").is_string());
    EXPECT_TRUE(units.at(0).at("short_name").is_string());
    const json::value taxes = data(get("connector/api/tax"));
    EXPECT_EQ(taxes.at(0).at("name"), "IVA 12%");
    // The rate is a percentage, 12, and not the fraction 0.12.
    EXPECT_EQ(num(taxes.at(0), "amount"), 12);
}

// With a branch filter, each tracked variation carries stock rows of that branch alone, while
// products without stock control carry no row list at all.
TEST_F(CatalogContract, ABranchCatalogCarriesThatBranchsStockOnly) {
    const json::value page = get("connector/api/product?location_id=1&per_page=1000").json();
    const json::array& products = page.at("data").as_array();
    // The bounds make sure the page is large enough for the loop to meet varied products and that
    // `per_page` is respected.
    ASSERT_GT(products.size(), 500u);
    ASSERT_LE(products.size(), 1000u);
    bool untrackedSeen = false, variableSeen = false;
    for (const auto& p : products) {
        const bool tracked = num(p, "enable_stock") == 1;
        for (const auto& group : p.at("product_variations").as_array())
            for (const auto& v : group.at("variations").as_array()) {
                // A null pointer here means the key is absent, which differs from a list that is
                // present but empty.
                const auto* rows = v.as_object().if_contains("variation_location_details");
                // For untracked products the absence is the expected result, and the rest of the
                // body must be skipped because it dereferences `rows`.
                if (!tracked) {
                    EXPECT_EQ(rows, nullptr) << "untracked product " << id(p);
                    untrackedSeen = true;
                    continue;
                }
                ASSERT_NE(rows, nullptr) << "product " << id(p);
                for (const auto& row : rows->as_array())
                    EXPECT_EQ(num(row, "location_id"), 1);
            }
        variableSeen = variableSeen || p.at("type") == "variable";
    }
    // Without these two flags the loop would also pass on a catalog that had no untracked or no
    // variable product, and so prove nothing about them.
    EXPECT_TRUE(untrackedSeen);
    EXPECT_TRUE(variableSeen);

    const json::value& water = products.at(0);
    EXPECT_EQ(id(water), 1);
    // The variation is looked up by its fixture id, so the price and stock checked below belong to
    // a known item and not to whichever comes first.
    const auto* v = variationOf(water, fixtureId("water", "variation_id"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(num(*v, "sell_price_inc_tax"), 5);
    EXPECT_EQ(num(v->at("variation_location_details").at(0), "qty_available"), 100);
    EXPECT_EQ(v->at("group_prices").as_array().size(), 2u);
    EXPECT_EQ(num(v->at("group_prices").at(0), "price_group_id"), 1);
    EXPECT_TRUE(water.at("image_url").is_string());
}

// Branch 1 has more products than fit on one page, so a client that stops after the first request
// would miss the remainder.
TEST_F(CatalogContract, TheCentralBranchSpillsPastOnePageWithBarcodesAndSizes) {
    const json::value first = get("connector/api/product?location_id=1&per_page=1000").json();
    EXPECT_EQ(first.at("data").as_array().size(), 1000u);
    const json::value second = get("connector/api/product?location_id=1&per_page=1000&page=2").json();
    const json::array& rest = second.at("data").as_array();
    // The second page must be well filled yet not full, which shows that the branch ends there and
    // needs no third page.
    ASSERT_GT(rest.size(), 100u);
    ASSERT_LT(rest.size(), 1000u);
    const json::object& large = fixtures().at("large_branch").as_object();
    // The fixture's count must equal both pages together: with 150 products on the second page it
    // would have to be 1150.
    EXPECT_EQ(num(large, "products"), double(1000 + rest.size()));
    // The flags start at opposite values: `barcodes` must hold for each variation and is lost at
    // the first miss, while `sized` needs just one product with several variations.
    bool barcodes = true, sized = false;
    for (const auto& p : rest)
        for (const auto& group : p.at("product_variations").as_array()) {
            const json::array& variations = group.at("variations").as_array();
            sized = sized || variations.size() > 1;
            for (const auto& v : variations) {
                const std::string code(v.at("sub_sku").as_string());
                // Calling rfind with position 0 tests only the start of the text, so this asks for
                // 13 characters that begin with 740.
                barcodes = barcodes && code.size() == 13 && code.rfind("740", 0) == 0;
            }
        }
    EXPECT_TRUE(barcodes);
    EXPECT_TRUE(sized);
    // Branches 2 and 3 stay within one page.
    for (int location : {2, 3})
        EXPECT_LT(get("connector/api/product?location_id=" + std::to_string(location) + "&per_page=1000")
                      .json()
                      .at("data")
                      .as_array()
                      .size(),
                  1000u);
}

TEST_F(CatalogContract, TheWholeCatalogHasMoreThanAThousandProductsAndPages) {
    const json::value all = get("connector/api/product?per_page=1000").json();
    EXPECT_EQ(all.at("data").as_array().size(), 1000u);
    // The total counts products beyond the page returned, which is how a client learns that more
    // pages exist.
    EXPECT_GT(num(all.at("meta"), "total"), 1000);
    // Without a branch every branch's row is there.
    std::set<int64_t> branches;
    // The set drops repeated branches, and comparing it whole fails on a missing branch as well as
    // on an unexpected one.
    for (const auto& row : variationOf(all.at("data").at(0), 1)->at("variation_location_details").as_array())
        branches.insert(id(row, "location_id"));
    EXPECT_EQ(branches, (std::set<int64_t>{1, 2, 3}));

    const json::value page = get("connector/api/product?per_page=5&page=3").json();
    ASSERT_EQ(page.at("data").as_array().size(), 5u);
    // Two pages of five come before page 3, so ten products are skipped and the page opens with id
    // 11, which also pins the order by id.
    EXPECT_EQ(id(page.at("data").at(0)), 11);
    const json::value byName = get("connector/api/product?name=Coca-Cola&per_page=50").json();
    for (const auto& p : byName.at("data").as_array())
        EXPECT_NE(text(p, "name").find("Coca-Cola"), std::string::npos);
}

// As with locations, the detail of one product comes wrapped in a list; an unknown id gives 404
// and not an empty list.
TEST_F(CatalogContract, ASingleProductIsAOneElementList) {
    const json::value one = data(get("connector/api/product/6"));
    ASSERT_TRUE(one.is_array());
    ASSERT_EQ(one.as_array().size(), 1u);
    EXPECT_EQ(one.at(0).at("product_variations").at(0).at("variations").as_array().size(), 4u);
    // Index 3 is the last of the four sizes, so this also pins their order.
    EXPECT_EQ(one.at(0).at("product_variations").at(0).at("variations").at(3).at("variation_value"), "XL");
    EXPECT_EQ(get("connector/api/product/999999").status, 404);
}

// Follows one product through creation, download of its photo and a partial edit, then tries
// bodies that must be refused.
TEST_F(CatalogContract, ProductsAreCreatedAndEditedWithAPhoto) {
    const Response created = post("connector/api/product", json::object{{"name", "  Horchata 1 L "},
                                                                        {"unit_id", 1},
                                                                        {"category_id", 1},
                                                                        {"tax", 1},
                                                                        {"single_dpp", 8},
                                                                        {"single_dsp_inc_tax", 15.5},
                                                                        {"alert_quantity", 4},
                                                                        {"image", kJpeg}});
    ASSERT_EQ(created.status, 200) << created.body;
    const json::value p = data(created);
    // The name was sent with spaces around it and has to come back trimmed.
    EXPECT_EQ(p.at("name"), "Horchata 1 L");
    // Stock control was not in the body, so this is the default for a new product.
    EXPECT_EQ(num(p, "enable_stock"), 1);
    // The prices are sent at product level but come back on the product's single variation.
    const json::value& v = p.at("product_variations").at(0).at("variations").at(0);
    EXPECT_EQ(num(v, "sell_price_inc_tax"), 15.5);
    EXPECT_EQ(num(v, "default_purchase_price"), 8);
    const std::string url = text(p, "image_url");
    // Keeps only the path, as the simulator is asked directly below. Were the marker missing from
    // the URL, substr would throw std::out_of_range and the test would fail.
    const std::string path = url.substr(url.find("/uploads/"));
    const Response image = sim().request("GET", path);
    EXPECT_EQ(image.status, 200);
    // The type matches the one declared in the data URL that was uploaded.
    EXPECT_EQ(image.header("Content-Type"), "image/jpeg");

    const std::string edit = "connector/api/product/" + std::to_string(id(p));
    // Only the name and the price are sent, which lets the category check below show that other
    // fields are left alone.
    const Response edited = put(edit, json::object{{"name", "Horchata 1 litro"}, {"single_dsp_inc_tax", 16}});
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(data(edited).at("name"), "Horchata 1 litro");
    EXPECT_EQ(num(data(edited).at("product_variations").at(0).at("variations").at(0), "sell_price_inc_tax"),
              16);
    EXPECT_EQ(data(edited).at("category_id"), 1); // not sent, kept

    struct Case {
        json::object body;
        const char* field;
    };
    // Each row names the field that must carry the error. The first two omit a required field and
    // the third has a unit that is refused. The image rows show that a type other than an image is
    // refused, and that declaring image/png is not enough on its own.
    const Case cases[] = {
        {{{"name", "Sin unidad"}}, "unit_id"},
        {{{"unit_id", 1}}, "name"},
        {{{"name", "X"}, {"unit_id", 77}}, "unit_id"},
        {{{"name", "X"}, {"unit_id", 1}, {"image", "data:text/plain;base64,aG9sYQ=="}}, "image"},
        {{{"name", "X"}, {"unit_id", 1}, {"image", "data:image/png;base64,aG9sYSBtdW5kbw=="}}, "image"},
        {{{"name", "X"}, {"unit_id", 1}, {"sku", "VD00001"}}, "sku"}};
    for (const Case& c : cases) {
        const Response bad = post("connector/api/product", c.body);
        EXPECT_EQ(bad.status, 422) << bad.body;
        EXPECT_FALSE(fieldError(bad, c.field).empty()) << bad.body;
    }
}

// Filters narrow the report step by step: a product at one branch gives one row per variation, and
// no filter gives the whole stock.
TEST_F(CatalogContract, TheStockReportHasARowPerVariationAndBranch) {
    const json::value rows = data(get("connector/api/product-stock-report?location_id=1&product_id=3"));
    ASSERT_EQ(rows.as_array().size(), 1u);
    const json::value& row = rows.at(0);
    EXPECT_EQ(id(row, "variation_id"), fixtureId("low_stock", "variation_id"));
    // A stock of 3 against an alert level of 5 is what makes this item the low-stock fixture, so
    // the two numbers must stay in this order.
    EXPECT_EQ(num(row, "stock"), 3);
    EXPECT_EQ(num(row, "alert_quantity"), 5);
    EXPECT_GT(num(row, "total_sold"), 0);
    for (const char* member :
         {"product", "sku", "unit", "location_name", "category_name", "unit_price", "product_image_url"})
        EXPECT_TRUE(row.as_object().contains(member)) << member;

    const json::value all = data(get("connector/api/product-stock-report"));
    EXPECT_GT(all.as_array().size(), 1500u);
    // An assertion, so the test stops at the first wrong row instead of repeating the failure
    // across a very long list.
    for (const auto& r : all.as_array())
        ASSERT_NE(id(r, "product_id"), 5); // untracked products have no stock rows
    const json::value variable = data(get("connector/api/product-stock-report?product_id=6&location_id=1"));
    // Product 6 has four sizes, so one branch yields four rows.
    EXPECT_EQ(variable.as_array().size(), 4u);
}

// The pictures are requested directly from the simulator, without the helper that the API calls
// use, so an image view can load them by URL alone.
TEST_F(CatalogContract, PicturesAreServedWithoutASession) {
    const Response png = sim().request("GET", "uploads/img/product_1.png");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    // These eight bytes are the standard PNG signature, so the body is checked to be a picture and
    // not just labelled as one.
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(sim().request("GET", "uploads/img/product_4.png").status, 404); // product 4 has no picture
    // %2F is an encoded slash, so once decoded the path would climb two folders up to the database
    // file. Any status but 200 is accepted.
    EXPECT_NE(sim().request("GET", "uploads/img/..%2F..%2Ferp-sim.db").status, 200);
}

} // namespace
} // namespace contract
