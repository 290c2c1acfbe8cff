/*
 * Reduces several partial views of stock to one number per variation: a live reading stands in for
 * the catalog's figure, and quantities held by queued sales come off either one. A sale recorded
 * online lowers both the catalog side and a reading already held, so switching between them does
 * not bring sold units back.
 */
#include "features/pos/stock_guard.h"

namespace vdr {

std::optional<double> StockFigures::snapshotFigure(const Product& product, qint64 variationId) const {
    const std::optional<double> known = knownStock(product, variationId, m_locationId);
    if (!known)
        return std::nullopt;
    const auto sold = m_soldOnline.find(variationId);
    return *known - (sold == m_soldOnline.end() ? 0 : sold->second);
}

std::optional<double> StockFigures::availableFor(const Product& product, qint64 variationId) const {
    const std::optional<double> snapshot = snapshotFigure(product, variationId);
    if (!snapshot)
        return std::nullopt;
    const auto live = m_live.find(variationId);
    // Snapshot 10, live reading 7 and 2 reserved answer 5; without the reading the answer is 8.
    const double base = live == m_live.end() ? *snapshot : live->second.qty;
    return base - m_reserved.of(variationId);
}

std::optional<double> StockFigures::freshReading(qint64 variationId, qint64 now) const {
    const auto live = m_live.find(variationId);
    if (live == m_live.end() || now - live->second.at >= LIVE_STOCK_TTL)
        return std::nullopt;
    return live->second.qty;
}

void StockFigures::mergeReadings(const std::vector<ProductStockRow>& rows, qint64 now) {
    for (const ProductStockRow& row : rows)
        if (const std::optional<qint64> variation = row.variationId())
            m_live[*variation] = LiveReading{row.stock(), now};
}

void StockFigures::recordSold(qint64 variationId, double qty) {
    m_soldOnline[variationId] += qty;
    // A missing reading stays missing: an entry starting at −qty would override the snapshot.
    if (const auto live = m_live.find(variationId); live != m_live.end())
        live->second.qty -= qty;
}

} // namespace vdr
