#pragma once

// The catalog on the ERP server, one header per record (include only the one needed; this one
// brings them all), and the client's own stock arithmetic behind the sale screen's stock guard.

#include "lib/erp/brand_unit_tax.h"
#include "lib/erp/category.h"
#include "lib/erp/product.h"
#include "lib/erp/product_stock.h"
#include "lib/erp/record.h"
#include "lib/erp/wire.h"
#include "lib/outbox.h"

#include <QCoro/QCoroTask>
#include <map>
#include <optional>
#include <vector>

namespace vdr {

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

// What the queued sales of a location hold, per variation, over outbox items already read.
ReservedQuantities reservedStockOf(const std::vector<OutboxItem>& items, qint64 locationId);
// The same, reading the outbox (every item, whatever its status). Those sales moved goods in the
// shop, but the cached catalog still shows the stock from before them.
inline QCoro::Task<ReservedQuantities> reservedOfflineStock(qint64 locationId) {
    const std::vector<OutboxItem> items = co_await outbox().all();
    co_return reservedStockOf(items, locationId);
}

} // namespace vdr
