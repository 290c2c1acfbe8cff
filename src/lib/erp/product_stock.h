#pragma once

// The stock report, one row per product, variation and location, and the overselling setting.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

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

QCoro::Task<std::vector<ProductStockRow>> getProductStock(StockFilters filters = {});
// Whether the server accepts a sale with insufficient stock.
QCoro::Task<bool> getAllowOverselling();

} // namespace vdr
