/*
 * Fetches and writes catalog records on the ERP server, and works out prices and stock from them.
 * The requests turn a typed filter or form into a query or body, await api(), and wrap the answer
 * in typed records; getAllProducts builds on getProducts, one page at a time. The price functions
 * both start from firstVariation, so they price a product by its first variation alone. knownStock
 * gives the stock recorded in a product and reservedStockOf sums what queued sales hold, both for
 * one location and by variation id, so the two figures can be set against each other.
 */
#include "lib/erp/catalog.h"

#include "lib/api.h"
#include "lib/erp/business.h"
#include "lib/outbox.h"

#include <charconv>
#include <unordered_set>

namespace vdr {

namespace {

// One vector is passed down the whole recursion, so children land straight after their parent: A
// with children B and C, then D, comes out as A 0, B 1, C 1, D 0.
void flattenInto(const std::vector<Category>& categories, int level, std::vector<CategoryOption>& out) {
    for (const Category& c : categories) {
        out.push_back({c.id(), c.name(), level});
        // Depth is bounded by the parser's nesting limit, so plain recursion is safe here.
        flattenInto(c.subCategories(), level + 1, out);
    }
}

} // namespace

json::object StockFilters::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("category_id", category_id)
        .add("brand_id", brand_id)
        .add("product_id", product_id)
        .take();
}

json::object ProductQuery::toJson() const {
    return WireObject()
        .add("location_id", location_id)
        .add("category_id", category_id)
        .add("brand_id", brand_id)
        .add("name", name)
        .add("per_page", per_page)
        .add("page", page)
        .take();
}

json::object NewProduct::toJson() const {
    return WireObject()
        .add("name", name)
        .add("unit_id", unit_id)
        .add("category_id", category_id)
        .add("brand_id", brand_id)
        .add("tax", tax)
        .add("sku", sku)
        .add("single_dpp", single_dpp)
        .add("single_dsp_inc_tax", single_dsp_inc_tax)
        .add("alert_quantity", alert_quantity)
        .addFlag("enable_stock", enable_stock)
        .add("image", image)
        .take();
}

json::object NewCategory::toJson() const {
    return WireObject()
        .add("name", name)
        .add("parent_id", parent_id)
        .add("short_code", short_code)
        .add("category_type", "product")
        .take();
}

json::object NewBrand::toJson() const {
    return WireObject().add("name", name).add("description", description).take();
}

json::object ReservedQuantities::toJson() const {
    json::object out;
    for (const auto& [id, quantity] : m_quantities)
        out[std::to_string(id)] = wireNumber(quantity);
    return out;
}

// A value that is not an object gives an empty set, and a key that is not a whole number is
// skipped, so one bad entry does not lose the others.
ReservedQuantities ReservedQuantities::fromJson(const json::value& value) {
    ReservedQuantities out;
    const json::object* o = value.if_object();
    if (!o)
        return out;
    for (const auto& kv : *o) {
        const std::string_view key = kv.key();
        qint64 id = 0;
        const auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
        // from_chars stops quietly at the first character it cannot use, so the pointer check is
        // what rejects "12a", which would otherwise read as 12. The error code covers an empty key
        // and an id too large for qint64.
        if (ec != std::errc() || ptr != key.data() + key.size())
            continue;
        out.m_quantities[id] = toNum(Num(kv.value()));
    }
    return out;
}

// The type asked for here matches the category_type that NewCategory::toJson puts on new
// categories; keep the two in step.
QCoro::Task<std::vector<Category>> getCategories() {
    json::value answer = co_await api().get("connector/api/taxonomy?type=product");
    co_return dataList<Category>(std::move(answer));
}

QCoro::Task<json::value> createCategory(NewCategory category) {
    co_return co_await api().post("connector/api/taxonomy", json::value(category.toJson()));
}

QCoro::Task<std::vector<Brand>> getBrands() {
    json::value answer = co_await api().get("connector/api/brand");
    co_return dataList<Brand>(std::move(answer));
}

QCoro::Task<json::value> createBrand(NewBrand brand) {
    co_return co_await api().post("connector/api/brand", json::value(brand.toJson()));
}

QCoro::Task<std::vector<Unit>> getUnits() {
    json::value answer = co_await api().get("connector/api/unit");
    co_return dataList<Unit>(std::move(answer));
}

QCoro::Task<std::vector<Tax>> getTaxes() {
    json::value answer = co_await api().get("connector/api/tax");
    co_return dataList<Tax>(std::move(answer));
}

QCoro::Task<std::vector<ProductStockRow>> getProductStock(StockFilters filters) {
    json::value answer = co_await api().get("connector/api/product-stock-report" + qs(filters.toJson()));
    co_return dataList<ProductStockRow>(std::move(answer));
}

QCoro::Task<bool> getAllowOverselling() {
    const json::value answer = co_await api().get("connector/api/business-details");
    const json::value* data = dataOf(answer);
    // When dataOf finds nothing the result is false, so overselling is allowed only on an explicit
    // yes.
    co_return data&& BusinessDetails(*data).allowOverselling();
}

QCoro::Task<std::vector<Product>> getProducts(ProductQuery query) {
    json::value answer = co_await api().get("connector/api/product" + qs(query.toJson()));
    co_return dataList<Product>(std::move(answer));
}

// Pages until a short page, a page with nothing new, or `max` products. With a page size of 100,
// 250 products take three requests (100, 100, 50), and exactly 200 also take three, the last one
// empty. The query is held by value because it is changed and read again after each await.
QCoro::Task<json::array> getAllProducts(ProductQuery query, int pageSize, std::size_t max) {
    query.per_page = pageSize;
    json::array all;
    std::unordered_set<qint64> seen;
    for (int page = 1;; ++page) {
        // The first request carries `page` as the caller left it; from the second on, the counter
        // sets it.
        if (page > 1)
            query.page = page;
        std::vector<Product> rows = co_await getProducts(query);
        std::size_t added = 0;
        for (Product& p : rows) {
            if (all.size() >= max)
                break;
            // A product can turn up on two pages when the catalog changes between requests; the
            // first copy is kept.
            if (!seen.insert(p.id()).second)
                continue;
            // This empties the record, so the id has to be read before it. The page's row count
            // stays as received, and the end test relies on that.
            all.emplace_back(std::move(p.raw()));
            ++added;
        }
        // The row count is compared, not `added`, because a full page with some duplicates is not
        // the last one. The `added` test ends the loop if the server keeps repeating a page.
        if (rows.size() < std::size_t(pageSize) || added == 0 || all.size() >= max)
            co_return all;
    }
}

QCoro::Task<std::optional<Product>> getProductById(qint64 id) {
    const json::value answer = co_await api().get(idPath("connector/api/product/", id));
    co_return dataRecord<Product>(answer);
}

QCoro::Task<json::value> createProduct(NewProduct product) {
    co_return co_await api().post("connector/api/product", json::value(product.toJson()));
}

QCoro::Task<json::value> updateProduct(qint64 id, NewProduct changes) {
    co_return co_await api().put(idPath("connector/api/product/", id), json::value(changes.toJson()));
}

std::vector<CategoryOption> flattenCategories(const std::vector<Category>& categories) {
    std::vector<CategoryOption> out;
    flattenInto(categories, 0, out);
    return out;
}

// Only the first group is looked at: if it has no variations the result is empty, even when a
// later group has some.
std::optional<ProductVariationRow> firstVariation(const Product& product) {
    const json::value* groups = product.get("product_variations");
    if (!groups || !groups->is_array() || groups->get_array().empty())
        return std::nullopt;
    const json::value* variations = member(groups->get_array().front(), "variations");
    if (!variations || !variations->is_array() || variations->get_array().empty())
        return std::nullopt;
    return ProductVariationRow(variations->get_array().front());
}

// The price with tax wins whenever it is present, even at 0; the default sell price is only a
// fallback. A product without variations costs 0.
double productPrice(const Product& product) {
    const auto variation = firstVariation(product);
    if (!variation)
        return 0;
    if (auto price = variation->sellPriceIncTax())
        return *price;
    return variation->defaultSellPrice().value_or(0);
}

// No group, group 0 and a group without an entry in the first variation all fall back to
// productPrice. The first matching entry wins.
double productPriceForGroup(const Product& product, std::optional<qint64> priceGroupId) {
    if (!priceGroupId || *priceGroupId == 0)
        return productPrice(product);
    if (const auto variation = firstVariation(product)) {
        if (const json::value* prices = variation->get("group_prices"); prices && prices->is_array())
            for (const json::value& entry : prices->get_array())
                if (sameId(member(entry, "price_group_id"), double(*priceGroupId)))
                    return toNum(Num(member(entry, "price_inc_tax")));
    }
    return productPrice(product);
}

// Nothing means unknown and must not be read as zero. If variation 7 has only a row of 5 at
// location 1, then location 1 gives 5, location 2 gives 0, and variation 8 gives nothing. Ids are
// compared as doubles, which is exact up to 2^53.
std::optional<double> knownStock(const Product& product, qint64 variationId, qint64 locationId) {
    if (!product.enableStock())
        return std::nullopt;
    const json::value* groups = product.get("product_variations");
    if (!groups || !groups->is_array())
        return std::nullopt;
    for (const json::value& group : groups->get_array()) {
        const json::value* variations = member(group, "variations");
        // A malformed group is passed over so that the variation can still be found in a later
        // one.
        if (!variations || !variations->is_array())
            continue;
        for (const json::value& variation : variations->get_array()) {
            if (!sameId(member(variation, "id"), double(variationId)))
                continue;
            if (const json::value* rows = member(variation, "variation_location_details");
                rows && rows->is_array())
                for (const json::value& row : rows->get_array())
                    if (sameId(member(row, "location_id"), double(locationId)))
                        return toNum(Num(member(row, "qty_available")));
            return 0.0; // tracked, but nothing of it at this location
        }
    }
    return std::nullopt;
}

// Adds up quantities over all matching lines: two queued sales with 2 and 3 of variation 7 give 5.
// The item's status is not looked at here, so a caller that wants only some items must filter them
// first.
ReservedQuantities reservedStockOf(const std::vector<OutboxItem>& items, qint64 locationId) {
    ReservedQuantities reserved;
    for (const OutboxItem& item : items) {
        if (item.kind != kOutboxKindSell)
            continue;
        const json::value* sells = member(item.payload, "sells");
        if (!sells || !sells->is_array())
            continue;
        for (const json::value& sale : sells->get_array()) {
            // One payload can list several sales, so the location is checked for each sale and not
            // once per item.
            if (!sameId(member(sale, "location_id"), double(locationId)))
                continue;
            const json::value* lines = member(sale, "products");
            if (!lines || !lines->is_array())
                continue;
            for (const json::value& line : lines->get_array()) {
                // A line without a readable variation id reserves nothing, while the rest of its
                // sale still counts.
                if (const auto variation = idValue(member(line, "variation_id")))
                    reserved.add(*variation, toNum(Num(member(line, "quantity"))));
            }
        }
    }
    return reserved;
}

} // namespace vdr
