/*
 * Checks a model that offers products for picking, one row per variation, and the helper that
 * turns a cached catalog value into products. The model tests load a small shared catalog with
 * setCatalog, type text with setQuery and read the rows back through choiceAt or data. Expected
 * ids and row positions depend on the order and the SKUs of that catalog, so editing it shifts the
 * results.
 */
#include "features/stock/product_search_model.h"
#include "lib/json_util.h"

#include <gtest/gtest.h>

using namespace vdr;

namespace {

json::object variation(qint64 id, const char* name, const char* subSku, double sell, double cost) {
    return json::object{{"id", id},
                        {"name", name},
                        {"sub_sku", subSku},
                        {"sell_price_inc_tax", sell},
                        {"default_purchase_price", cost}};
}

Product product(qint64 id, const char* name, const char* sku, json::array variations) {
    return Product(
        json::object{{"id", id},
                     {"name", name},
                     {"sku", sku},
                     {"product_variations", json::array{json::object{{"variations", variations}}}}});
}

// Products 1 and 4 have a single variation named DUMMY, 2 has two named ones and 3 has none. Each
// variation id is the product id followed by a digit, so 22 reads as the second variation of
// product 2.
std::shared_ptr<const std::vector<Product>> catalog() {
    return std::make_shared<const std::vector<Product>>(std::vector<Product>{
        product(1, "Café Molido", "CAF-1", json::array{variation(11, "DUMMY", "CAF-1", 35, 20)}),
        product(
            2, "Camisa", "CAM",
            json::array{variation(21, "Roja", "CAM-R", 120, 60.5), variation(22, "Azul", "CAM-AZ", 125, 61)}),
        product(3, "Sin variación", "SV", json::array{}),
        product(4, "Azúcar", "AZU", json::array{variation(41, "DUMMY", "AZU-1", 9.5, 7)}),
    });
}

// Keeps the row order, so comparing the result checks the sorting as well as the content.
std::vector<qint64> shownVariations(const ProductSearchModel& m) {
    std::vector<qint64> ids;
    for (int r = 0; r < m.rowCount(); ++r)
        ids.push_back(m.choiceAt(r).variationId);
    return ids;
}

} // namespace

TEST(ProductSearchModel, OffersEveryVariationWithItsOwnNameSkuAndPrices) {
    ProductSearchModel m;
    m.setCatalog(catalog());
    m.setQuery(QStringLiteral("camisa"));
    ASSERT_EQ(m.rowCount(), 2);
    const ProductChoice& blue = m.choiceAt(1);
    EXPECT_EQ(blue.variationId, 22);
    EXPECT_EQ(blue.product.id(), 2);
    EXPECT_EQ(blue.name, QStringLiteral("Camisa · Azul"));
    EXPECT_EQ(blue.subSku, QStringLiteral("CAM-AZ"));
    // The catalog states cost 61 and price 125 as plain numbers; the choice holds them as 6100 and
    // 12500 cents.
    EXPECT_EQ(blue.purchasePrice, Money::fromCents(6100));
    EXPECT_EQ(blue.sellPrice, Money::fromCents(12500));
    EXPECT_EQ(m.data(m.index(1), Qt::DisplayRole).toString(), QStringLiteral("Camisa · Azul"));
    EXPECT_EQ(m.data(m.index(1), ProductSearchModel::SubSkuRole).toString(), QStringLiteral("CAM-AZ"));

    // A product with a single variation is shown by its own name.
    m.setQuery(QStringLiteral("café"));
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.choiceAt(0).name, QStringLiteral("Café Molido"));
}

TEST(ProductSearchModel, MatchesNameSkuOrSubSkuInCatalogOrderUpToTheProductLimit) {
    struct Case {
        const char* query;
        int limit;
        std::vector<qint64> variations;
    };
    // With limit 2 and no text, products 1 and 2 fill the limit yet give three rows, because
    // product 2 brings both 21 and 22.
    const Case cases[] = {
        {"", 30, {11, 21, 22, 41}}, // no text: everything pickable
        {"CAF", 30, {11}},          // name or SKU, any case
        {"-az", 30, {21, 22}},      // one variation's sub_sku brings all of the product
        {"az", 30, {21, 22, 41}},   // by sub_sku and by name, in catalog order
        {"", 2, {11, 21, 22}},      // the limit counts products, not variations
        {"sv", 30, {}},             // a product without variations offers nothing
        {"nada", 30, {}},
    };
    for (const Case& c : cases) {
        ProductSearchModel m;
        m.setLimit(c.limit);
        m.setCatalog(catalog());
        m.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(shownVariations(m), c.variations) << c.query << " limit " << c.limit;
    }
}

TEST(ProductSearchModel, ReadsTheCachedCatalogInEitherShape) {
    const json::array list{json::object{{"id", 1}, {"name", "A"}}, json::object{{"id", 2}, {"name", "B"}}};
    // A null pointer still has to yield a list, an empty one, since the result is dereferenced at
    // once.
    EXPECT_EQ(productsFromCache(nullptr)->size(), 0u);
    const json::value plain = list;
    EXPECT_EQ(productsFromCache(&plain)->size(), 2u);
    const json::value wrapped = json::object{{"data", list}};
    EXPECT_EQ(productsFromCache(&wrapped)->size(), 2u);
    EXPECT_EQ(productCatalogKey(), (QueryKey{"products"}));
}
