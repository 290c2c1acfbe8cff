/*
 * Checks the catalog operations against a running simulator, from categories, prices and stock to
 * creating products and keeping a branch's catalog on the device. The offline test joins three
 * parts: the catalog read while the server was up, the sales queued in the outbox once it is down,
 * and the reserved quantities computed from that queue. Simulator state is shared between tests,
 * so whatever one changes there it puts back, by reset(), up() or switching the setting back.
 */
#include "erp_sim_fixture.h"
#include "lib/dates.h"
#include "lib/erp/catalog.h"
#include "lib/erp/sales.h"
#include "lib/offline_db.h"
#include "lib/outbox.h"
#include "lib/pos_store.h"

#include <algorithm>

using namespace vdr;
using namespace vdr::test;

namespace {

using CatalogSim = ErpSimTest;

// Points into the given vector, which must outlive the result; null when the id is not in it.
const Product* productById(const std::vector<Product>& products, qint64 id) {
    auto it = std::find_if(products.begin(), products.end(), [id](const Product& p) { return p.id() == id; });
    return it == products.end() ? nullptr : &*it;
}

TEST_F(CatalogSim, ReadsTheTaxonomy) {
    const auto options = flattenCategories(run(getCategories()));
    ASSERT_FALSE(options.empty());
    // The flattened list starts with a top-level category, and the check after it needs a category
    // two levels further down, so the nesting has to survive the flattening.
    EXPECT_EQ(options.front().level, 0);
    EXPECT_TRUE(
        std::any_of(options.begin(), options.end(), [](const CategoryOption& o) { return o.level == 2; }));
    EXPECT_GT(run(getBrands()).size(), 50u);
    EXPECT_FALSE(run(getUnits()).empty());
    const auto taxes = run(getTaxes());
    EXPECT_TRUE(std::any_of(taxes.begin(), taxes.end(), [](const Tax& t) { return t.amount() == 12; }));
}

TEST_F(CatalogSim, ReadsTheBranchCatalogAndItsStock) {
    ProductQuery query;
    query.location_id = 1;
    query.per_page = 1000;
    const auto catalog = run(getProducts(query));
    ASSERT_GT(catalog.size(), 100u);

    const Product* water = productById(catalog, 1);
    const Product* rice = productById(catalog, 3);
    const Product* beans = productById(catalog, 4);
    const Product* topUp = productById(catalog, 5);
    ASSERT_TRUE(water && rice && beans && topUp);
    EXPECT_EQ(productPrice(*water), 5);
    EXPECT_NE(productPriceForGroup(*water, 1), productPrice(*water)); // water has group prices
    EXPECT_EQ(knownStock(*rice, 3, 1), 3.0);
    // Zero and nullopt mean different things: beans are tracked and have run out, while the top-up
    // below has no stock figure at all.
    EXPECT_EQ(knownStock(*beans, 4, 1), 0.0);
    EXPECT_EQ(knownStock(*topUp, 5, 1), std::nullopt); // untracked

    const auto shirt = run(getProductById(6));
    ASSERT_TRUE(shirt);
    ASSERT_EQ(shirt->variationGroups().size(), 1u);
    EXPECT_EQ(shirt->variationGroups()[0].variations().size(), 4u);

    StockFilters live;
    live.location_id = 1;
    live.product_id = 3;
    const auto rows = run(getProductStock(live));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].stock(), 3);
    EXPECT_FALSE(run(getProductStock()).empty());

    EXPECT_FALSE(run(getAllowOverselling()));
    // The same call must now answer differently, so the setting cannot be remembered from the
    // first read. It is switched back at once because later tests share the simulator.
    sim().setOverselling(true);
    EXPECT_TRUE(run(getAllowOverselling()));
    sim().setOverselling(false);

    EXPECT_EQ(failure<ApiError>(getProductById(999999)).status(), 404);
}

TEST_F(CatalogSim, CreatesCategoriesBrandsAndProducts) {
    const json::value category = run(createCategory({"Congelados", std::nullopt, std::nullopt}));
    const Category created(*dataOf(category));
    EXPECT_GT(created.id(), 0);
    EXPECT_EQ(failure<ApiError>(createCategory({"", std::nullopt, std::nullopt})).status(), 422);

    const json::value brand = run(createBrand({"Marca Nueva", std::nullopt}));
    EXPECT_GT(Brand(*dataOf(brand)).id(), 0);

    NewProduct product;
    product.name = "Helado de vainilla";
    product.unit_id = run(getUnits()).front().id();
    product.category_id = created.id();
    product.sku = "HEL-001";
    product.single_dpp = 10;
    product.single_dsp_inc_tax = 15.5;
    product.enable_stock = true;
    const Product made(*dataOf(run(createProduct(product))));
    ASSERT_GT(made.id(), 0);
    EXPECT_EQ(productPrice(made), 15.5);

    // Only the price is set in this change, and it is read back from the server with a new request
    // rather than taken from the update's answer.
    NewProduct change;
    change.single_dsp_inc_tax = 16;
    run(updateProduct(made.id(), change));
    EXPECT_EQ(productPrice(*run(getProductById(made.id()))), 16);

    const ApiError duplicate = failure<ApiError>(createProduct(product)); // the SKU is taken now
    EXPECT_EQ(duplicate.status(), 422);
    EXPECT_EQ(duplicate.message(), "El SKU ya está en uso por otro producto.");
    sim().reset();
}

// The road of a sale made while the server is down: the cached catalog still shows the stock from
// before it, and the queued sale holds its quantity until it is sent.
TEST_F(CatalogSim, SalesQueuedOfflineHoldTheirStock) {
    ProductQuery query;
    query.location_id = 1;
    query.per_page = 1000;
    // The catalog must be read before down(), since it stands for the copy that still shows the
    // old stock.
    const auto catalog = run(getProducts(query));
    const Product* rice = productById(catalog, 3);
    ASSERT_TRUE(rice);

    sim().down();
    SellInput sale;
    sale.location_id = 1;
    sale.contact_id = 1;
    sale.transaction_date = transactionTimestamp();
    // Each line holds product id, variation id, quantity and unit price. The payment covers both
    // lines: 2 x 6.5 + 1.5 x 12 = 13 + 18 = 31.
    sale.products = {{3, 3, 2, 6.5}, {7, 10, 1.5, 12}};
    sale.payments = std::vector<SellPaymentLine>{{31, "cash", {}}};
    ASSERT_TRUE(run(createSell(sale)).isOffline());
    sale.location_id = 2; // another branch's sale holds nothing here
    ASSERT_TRUE(run(createSell(sale)).isOffline());

    const ReservedQuantities reserved = run(reservedOfflineStock(1));
    // Quantities are looked up by variation id, which is why the second line, product 7, is asked
    // for as 10. Both queued sales carry 2 of rice, so counting the other branch too would give 4.
    EXPECT_EQ(reserved.of(3), 2);
    EXPECT_EQ(reserved.of(10), 1.5);
    EXPECT_EQ(*knownStock(*rice, 3, 1) - reserved.of(3), 1); // what the stock guard allows

    // A sale whose replay failed still holds its goods.
    const auto items = run(outbox().all());
    ASSERT_EQ(items.size(), 2u);
    awaitTask(outbox().setStatus(items.front(), "failed", std::string("Stock insuficiente")));
    EXPECT_EQ(run(reservedOfflineStock(1)), reserved);
    sim().up();
}

TEST_F(CatalogSim, TheCentralBranchArrivesWholeAndIsKeptOnTheDevice) {
    const std::vector<Product> catalog = run(fetchCatalog(1, QStringLiteral("demo")));
    EXPECT_EQ(catalog.size(), 1200u); // past the first page of 1000
    std::vector<qint64> ids;
    for (const Product& p : catalog)
        ids.push_back(p.id());
    // Sorting puts equal ids side by side, where adjacent_find detects them. Together with the
    // count of 1200 this shows that the pages were joined without overlap.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()); // no product twice
    // The stored copy is found by branch scope and owner together, and must hold the same 1200
    // products that the fetch returned.
    const auto snapshot = run(offlineDb().read(catalogScope(1), run(catalogOwner(QStringLiteral("demo")))));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->data.as_array().size(), 1200u);
    EXPECT_LT(run(fetchCatalog(2, QStringLiteral("demo"))).size(), 1000u);
}

} // namespace
