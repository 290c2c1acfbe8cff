#pragma once

// The sale screen's product tiles: a list model over the products the search and filters show,
// painted by a delegate (one view, not one widget per tile), so 10,000 products stay smooth.

#include "components/ui/action_list.h"
#include "components/ui/remote_images.h"
#include "lib/erp/catalog.h"

#include <QAbstractListModel>
#include <QCache>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <functional>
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
    // They point into the sale model's catalog: when it is replaced the grid empties until the
    // new list is set.
    void setProducts(std::vector<const Product*> shown);
    const Product* productAt(int row) const;
    // The business's currency symbol ("Q" unless the session says otherwise).
    void setCurrencySymbol(const QString& symbol);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // What a tile shows. Name, picture and first variation are read once when the list is set;
    // price and badge again on every change of the sale, their texts only when they moved, so a
    // tap does not re-read 80 products.
    struct Tile {
        qint64 id = 0;
        QString name;
        QString imageUrl;
        std::optional<ProductVariationRow> first;
        Money priceValue;
        std::optional<double> badgeValue;
        QString price;
        QString badge;
        bool soldOut = false;
    };
    Tile tileOf(const Product& product) const;
    // Answers whether the price or the badge changed.
    bool updateTile(Tile& tile, const Product& product, bool force) const;
    bool shownInCatalog() const;
    // Re-reads prices and badges, signalling only the tiles that changed.
    void refresh();

    const PosSaleModel& m_sale;
    QString m_symbol;
    std::vector<const Product*> m_shown;
    std::vector<Tile> m_tiles;
    bool m_forceTexts = false; // the symbol changed: every price text is made again
};

// The tiles' pictures come from the shared picture cache of the kit.
using TileImages = ui::RemoteImages;

// Columns of tiles for a window width: 3, 4 from 640 px, 5 from 1024 px, 6 from 1536 px.
int gridColumnsFor(int windowWidth);

// The tiles grid: 3 tiles per row, 4 from 640 px of window width, 5 from 1024 px, 6 from 1536 px.
// A click, Enter or Space on a tile (or the accessibility layer's press) taps it.
class ProductGridView : public ui::ActionList {
    Q_OBJECT
public:
    explicit ProductGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Tests hand in their own picture source; the shared one is used otherwise.
    void setImages(TileImages* images);
    TileImages& images() const { return *m_images; }
    int columnCount() const { return m_columns; }

Q_SIGNALS:
    void productTapped(qint64 productId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateColumns();

    QPointer<TileImages> m_images;
    QPointer<QWidget> m_watchedWindow;
    int m_columns = 3;
};

} // namespace vdr
