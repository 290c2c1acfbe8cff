#pragma once

// The sale screen's product tiles: a list model over the products the search and filters show,
// painted by a delegate (one view, not one widget per tile), so 10,000 products stay smooth.

#include "lib/erp/catalog.h"

#include <QAbstractListModel>
#include <QListView>
#include <vector>

namespace vdr {

class PosSaleModel;

class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        NameRole,      // the product's name
        PriceTextRole, // the unit price for the current group, "Q 12.50"
        BadgeTextRole, // "Agotado", "{n} disp." or empty when stock is not tracked
        SoldOutRole,   // true when the badge reads "Agotado" (picture dimmed)
        ImageUrlRole,  // the picture's address, empty when it has none
    };

    // Prices and badges are read from the sale model and follow its changes.
    explicit ProductGridModel(const PosSaleModel& sale, QObject* parent = nullptr);

    // The tiles to show, in order (the caller has already searched, filtered and capped them).
    void setProducts(std::vector<const Product*> shown);
    const Product* productAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const PosSaleModel& m_sale;
    std::vector<const Product*> m_shown;
};

// The tiles grid: 3 tiles per row, 4 from 640 px of window width, 5 from 1024 px, 6 from 1536 px.
// A click, Enter or Space on a tile (or the accessibility layer's press) taps it.
class ProductGridView : public QListView {
    Q_OBJECT
public:
    explicit ProductGridView(QWidget* parent = nullptr);

Q_SIGNALS:
    void productTapped(qint64 productId);
};

} // namespace vdr
