#pragma once

// Products with their variations, group prices and per-location stock.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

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

QCoro::Task<std::vector<Product>> getProducts(ProductQuery query = {});
// Every product the query finds, as the raw records, read `pageSize` at a time: the first request
// names no page (the single one a catalog of up to `pageSize` needs), later ones page 2, 3, ...
// until a short page, a page with nothing new (a server that ignores the page) or `max` records.
// A failure of any page reaches the caller.
QCoro::Task<boost::json::array> getAllProducts(ProductQuery query, int pageSize, std::size_t max);
// The product; the server may answer it inside a list, of which the first element is taken.
QCoro::Task<std::optional<Product>> getProductById(qint64 id);
QCoro::Task<json::value> createProduct(NewProduct product);
QCoro::Task<json::value> updateProduct(qint64 id, NewProduct changes);

std::optional<ProductVariationRow> firstVariation(const Product& product);
// The first variation's price with tax, else its default price; 0 without either.
double productPrice(const Product& product);
// The price of the group (none or 0: no group) from the first variation, else productPrice.
double productPriceForGroup(const Product& product, std::optional<qint64> priceGroupId);
// The last known quantity of a variation at a location: none for an untracked product or an
// unknown variation, 0 when the variation has no row for the location.
std::optional<double> knownStock(const Product& product, qint64 variationId, qint64 locationId);

} // namespace vdr
