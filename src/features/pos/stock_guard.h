#pragma once

// What the sale screen knows about stock at the register's location: the catalog's figures, the
// server's live readings, what queued offline sales hold, and what this device sold online since
// the catalog was loaded.

#include "lib/erp/catalog.h"

#include <map>
#include <optional>

namespace vdr {

inline constexpr qint64 LIVE_STOCK_TTL = 8000; // ms a live reading serves without asking again

struct LiveReading {
    double qty = 0;
    qint64 at = 0; // ms since the epoch
};

class StockFigures {
public:
    explicit StockFigures(qint64 locationId = 0) : m_locationId(locationId) {}

    qint64 locationId() const { return m_locationId; }

    // The catalog's figure less what this device sold online since the catalog was loaded; none
    // for a product that does not track stock (never limited).
    std::optional<double> snapshotFigure(const Product& product, qint64 variationId) const;
    // The badge: the live reading whatever its age, else the snapshot figure; less the reserved
    // quantity. The ticket's own quantities are not subtracted.
    std::optional<double> availableFor(const Product& product, qint64 variationId) const;
    // A reading younger than LIVE_STOCK_TTL at `now`.
    std::optional<double> freshReading(qint64 variationId, qint64 now) const;
    double reserved(qint64 variationId) const { return m_reserved.of(variationId); }

    // Readings of a stock answer, all stamped `now`; the later merge wins for a variation.
    void mergeReadings(const std::vector<ProductStockRow>& rows, qint64 now);
    void setReserved(ReservedQuantities reserved) { m_reserved = std::move(reserved); }
    // A sale or draft just kept in the outbox, counted before the outbox is read again.
    void reserve(qint64 variationId, double qty) { m_reserved.add(variationId, qty); }
    // A sale the server recorded: its quantities are gone from the shelf, but neither the catalog
    // nor readings taken before it show that. Lowering both keeps the guard right if the server
    // drops right after.
    void recordSold(qint64 variationId, double qty);
    // A fresh catalog already counts every sale made before it.
    void catalogReplaced() { m_soldOnline.clear(); }

private:
    qint64 m_locationId;
    std::map<qint64, LiveReading> m_live;
    std::map<qint64, double> m_soldOnline;
    ReservedQuantities m_reserved;
};

} // namespace vdr
