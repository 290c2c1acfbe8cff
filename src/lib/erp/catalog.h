#pragma once

// The catalog on the ERP server: products with their variations, prices and per-location stock,
// categories, brands, units and taxes, the stock report and the overselling setting; and the
// client's own stock arithmetic behind the sale screen's stock guard.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"
#include "lib/outbox.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace vdr {

class Category : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    std::optional<qint64> parentId() const { return Record::id("parent_id"); }
    std::optional<QString> shortCode() const { return text("short_code"); }
    std::vector<Category> subCategories() const { return list<Category>("sub_categories"); }
};

// A category flattened for pickers: level 0 for a top category, one more per level below.
struct CategoryOption {
    qint64 id = 0;
    QString name;
    int level = 0;
    bool operator==(const CategoryOption&) const = default;
};

class Brand : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
};

class Unit : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString actualName() const { return textOr("actual_name"); }
    QString shortName() const { return textOr("short_name"); }
};

class Tax : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    double amount() const { return num("amount"); } // the rate
};

// One row of the stock report.
class ProductStockRow : public Record {
public:
    using Record::id;
    using Record::Record;
    std::optional<qint64> productId() const { return Record::id("product_id"); }
    std::optional<qint64> variationId() const { return Record::id("variation_id"); }
    QString product() const { return textOr("product"); }
    std::optional<QString> sku() const { return textOrNumber(*this, "sku"); }
    std::optional<QString> unit() const { return text("unit"); }
    std::optional<qint64> locationId() const { return Record::id("location_id"); }
    std::optional<QString> locationName() const { return text("location_name"); }
    std::optional<QString> categoryName() const { return text("category_name"); }
    double stock() const { return num("stock"); }
    double alertQuantity() const { return num("alert_quantity"); }
    double totalSold() const { return num("total_sold"); }
    double unitPrice() const { return num("unit_price"); }
    std::optional<QString> productImageUrl() const { return text("product_image_url"); }
};

struct StockFilters {
    std::optional<qint64> location_id;
    std::optional<qint64> category_id;
    std::optional<qint64> brand_id;
    std::optional<qint64> product_id;

    json::object toJson() const;
};

class GroupPrice : public Record {
public:
    using Record::Record;
    std::optional<qint64> priceGroupId() const { return id("price_group_id"); }
    double priceIncTax() const { return num("price_inc_tax"); }
};

class VariationLocationDetail : public Record {
public:
    using Record::Record;
    std::optional<qint64> locationId() const { return id("location_id"); }
    double qtyAvailable() const { return num("qty_available"); }
};

// A sellable variation: the key of a ticket line and of stock.
class ProductVariationRow : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    std::optional<QString> subSku() const { return textOrNumber(*this, "sub_sku"); }
    // Present only when the server sent a value (a null counts as absent).
    std::optional<double> sellPriceIncTax() const { return optionalNum("sell_price_inc_tax"); }
    std::optional<double> defaultSellPrice() const { return optionalNum("default_sell_price"); }
    std::optional<QString> variationValue() const { return text("variation_value"); }
    std::vector<GroupPrice> groupPrices() const { return list<GroupPrice>("group_prices"); }
    // Stock per location; absent when the product does not track stock.
    std::vector<VariationLocationDetail> locationDetails() const {
        return list<VariationLocationDetail>("variation_location_details");
    }

private:
    std::optional<double> optionalNum(std::string_view key) const {
        const json::value* v = presentMember(*this, key);
        return v ? std::optional<double>(toNum(Num(*v))) : std::nullopt;
    }
};

class ProductVariationGroup : public Record {
public:
    using Record::Record;
    std::vector<ProductVariationRow> variations() const { return list<ProductVariationRow>("variations"); }
};

class Product : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    std::optional<QString> sku() const { return textOrNumber(*this, "sku"); }
    std::optional<QString> type() const { return text("type"); }
    std::optional<QString> imageUrl() const { return text("image_url"); }
    std::optional<qint64> categoryId() const { return Record::id("category_id"); }
    std::optional<qint64> brandId() const { return Record::id("brand_id"); }
    // The server tracks stock for the product (`enable_stock` 1); untracked items are never blocked.
    bool enableStock() const { return flag("enable_stock"); }
    std::optional<QString> unitName() const { return object<Record>("unit").text("actual_name"); }
    std::optional<QString> brandName() const { return object<Record>("brand").text("name"); }
    std::optional<QString> categoryName() const { return object<Record>("category").text("name"); }
    std::vector<ProductVariationGroup> variationGroups() const {
        return list<ProductVariationGroup>("product_variations");
    }
};

struct ProductQuery {
    std::optional<qint64> location_id; // each tracked variation then carries that location's stock row
    std::optional<qint64> category_id;
    std::optional<qint64> brand_id;
    std::optional<QString> name;
    std::optional<int> per_page;
    std::optional<int> page;

    json::object toJson() const;
};

// Body of a product create; of an update, only the members that change.
struct NewProduct {
    std::optional<QString> name;   // required on create
    std::optional<qint64> unit_id; // required on create
    Nullable<qint64> category_id;
    Nullable<qint64> brand_id;
    Nullable<qint64> tax; // id of the applicable Tax
    std::optional<QString> sku;
    std::optional<double> single_dpp;         // purchase price, tax excluded
    std::optional<double> single_dsp_inc_tax; // selling price, tax included
    std::optional<double> alert_quantity;
    std::optional<bool> enable_stock; // sent as 1 or 0
    std::optional<QString> image;     // a base-64 data address

    json::object toJson() const;
};

struct NewCategory {
    QString name;
    std::optional<qint64> parent_id;
    std::optional<QString> short_code;

    json::object toJson() const; // always with category_type "product"
};

struct NewBrand {
    QString name;
    std::optional<QString> description;

    json::object toJson() const;
};

// Quantities per variation id. Kept in the persisted query cache, so it goes to JSON and back
// unchanged (object keys are the ids as text).
class ReservedQuantities {
public:
    double of(qint64 variationId) const {
        const auto it = m_quantities.find(variationId);
        return it == m_quantities.end() ? 0 : it->second;
    }
    bool has(qint64 variationId) const { return m_quantities.count(variationId) != 0; }
    void add(qint64 variationId, double quantity) { m_quantities[variationId] += quantity; }
    const std::map<qint64, double>& entries() const { return m_quantities; }
    bool empty() const { return m_quantities.empty(); }

    json::object toJson() const;
    static ReservedQuantities fromJson(const json::value& value);
    bool operator==(const ReservedQuantities&) const = default;

private:
    std::map<qint64, double> m_quantities;
};

QCoro::Task<std::vector<Category>> getCategories();
QCoro::Task<json::value> createCategory(NewCategory category);
QCoro::Task<std::vector<Brand>> getBrands();
QCoro::Task<json::value> createBrand(NewBrand brand);
QCoro::Task<std::vector<Unit>> getUnits();
QCoro::Task<std::vector<Tax>> getTaxes();
QCoro::Task<std::vector<ProductStockRow>> getProductStock(StockFilters filters = {});
// Whether the server accepts a sale with insufficient stock.
QCoro::Task<bool> getAllowOverselling();
QCoro::Task<std::vector<Product>> getProducts(ProductQuery query = {});
// The product; the server may answer it inside a list, of which the first element is taken.
QCoro::Task<std::optional<Product>> getProductById(qint64 id);
QCoro::Task<json::value> createProduct(NewProduct product);
QCoro::Task<json::value> updateProduct(qint64 id, NewProduct changes);

// Depth first, each category before its sub-categories.
std::vector<CategoryOption> flattenCategories(const std::vector<Category>& categories);
std::optional<ProductVariationRow> firstVariation(const Product& product);
// The first variation's price with tax, else its default price; 0 without either.
double productPrice(const Product& product);
// The price of the group (none or 0: no group) from the first variation, else productPrice.
double productPriceForGroup(const Product& product, std::optional<qint64> priceGroupId);
// The last known quantity of a variation at a location: none for an untracked product or an
// unknown variation, 0 when the variation has no row for the location.
std::optional<double> knownStock(const Product& product, qint64 variationId, qint64 locationId);
// What the queued sales of a location hold, per variation, over outbox items already read.
ReservedQuantities reservedStockOf(const std::vector<OutboxItem>& items, qint64 locationId);
// The same, reading the outbox (every item, whatever its status). Those sales moved goods in the
// shop, but the cached catalog still shows the stock from before them.
inline QCoro::Task<ReservedQuantities> reservedOfflineStock(qint64 locationId) {
    const std::vector<OutboxItem> items = co_await outbox().all();
    co_return reservedStockOf(items, locationId);
}

} // namespace vdr
