/*
 * Describes stock adjustments and transfers in two forms: plain structs that are filled in and
 * turned into JSON for sending, and Record classes that read what the server answers. Each create
 * function takes a New... struct and gives back the matching record, while each list function
 * takes a query struct whose default has no filters. Both kinds of movement share StockLineBody
 * for lines sent and StockLine for lines read.
 */
#pragma once

// Stock adjustments and transfers between locations, with their lines.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

// A line of a stock adjustment or transfer, as sent.
struct StockLineBody {
    qint64 product_id = 0;
    qint64 variation_id = 0;
    double quantity = 0;
    double unit_price = 0;

    json::object toJson() const;
};

// A line of a stock adjustment or transfer, as read.
class StockLine : public Record {
public:
    using Record::Record;
    std::optional<qint64> productId() const { return id("product_id"); }
    std::optional<qint64> variationId() const { return id("variation_id"); }
    double quantity() const { return num("quantity"); }
    double unitPrice() const { return num("unit_price"); }
};

struct NewStockAdjustment {
    qint64 location_id = 0;
    QString adjustment_type = QStringLiteral("normal"); // normal or abnormal
    QString transaction_date;
    std::vector<StockLineBody> products;
    // Optional, so an amount that was not given stays distinct from a recovered amount of 0.
    std::optional<double> total_amount_recovered;

    json::object toJson() const;
};

class StockAdjustment : public Record {
public:
    using Record::id;
    using Record::Record;
    // Gives 0 when the record has no id, so callers must treat 0 as missing; Sell::id() returns an
    // optional instead.
    qint64 id() const { return Record::id("id").value_or(0); }
    // The reference may arrive as text or as a number; both are read as text.
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> adjustmentType() const { return text("adjustment_type"); }
    std::vector<StockLine> lines() const { return list<StockLine>("stock_adjustment_lines"); }
};

struct NewStockTransfer {
    qint64 location_id = 0;          // the goods leave here
    qint64 transfer_location_id = 0; // and go here
    QString transaction_date;
    std::optional<QString> status; // completed, pending or in_transit
    std::vector<StockLineBody> products;

    json::object toJson() const;
};

class StockTransfer : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> refNo() const { return textOrNumber(*this, "ref_no"); }
    QString transactionDate() const { return textOr("transaction_date"); }
    double finalTotal() const { return num("final_total"); }
    std::optional<QString> status() const { return text("status"); }
    // A transfer's lines are read from `sell_lines`, the key sales use, while an adjustment has
    // its own key.
    std::vector<StockLine> sellLines() const { return list<StockLine>("sell_lines"); }
};

struct StockAdjustmentQuery {
    // Empty means no location filter was chosen, which is different from an id of 0.
    std::optional<qint64> location_id;
    std::optional<int> per_page;
    json::object toJson() const;
};

struct StockTransferQuery {
    std::optional<int> per_page; // transfers have no location filter
    json::object toJson() const;
};

QCoro::Task<std::vector<StockAdjustment>> listStockAdjustments(StockAdjustmentQuery query = {});
QCoro::Task<StockAdjustment> createStockAdjustment(NewStockAdjustment adjustment);
QCoro::Task<std::vector<StockTransfer>> listStockTransfers(StockTransferQuery query = {});
QCoro::Task<StockTransfer> createStockTransfer(NewStockTransfer transfer);

} // namespace vdr
