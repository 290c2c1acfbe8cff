#pragma once

// The sale screen's product tiles: a list model over the products the search and filters show,
// painted by a delegate (one view, not one widget per tile), so 10,000 products stay smooth.

#include "components/ui/action_list.h"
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
    void setProducts(std::vector<const Product*> shown);
    const Product* productAt(int row) const;
    // The business's currency symbol ("Q" unless the session says otherwise).
    void setCurrencySymbol(const QString& symbol);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // What a tile shows, worked out once per change rather than on every paint.
    struct Tile {
        qint64 id = 0;
        QString name;
        QString price;
        QString badge;
        bool soldOut = false;
        QString imageUrl;
        bool operator==(const Tile&) const = default;
    };
    Tile tileOf(const Product& product) const;
    // Re-reads prices and badges, signalling only the tiles that changed.
    void refresh();

    const PosSaleModel& m_sale;
    QString m_symbol;
    std::vector<const Product*> m_shown;
    std::vector<Tile> m_tiles;
};

// Product pictures, fetched once per address and shared by every grid. Only tiles that are
// painted ask for theirs; an address that failed is not asked again for a while, so a broken
// picture never turns into a request loop.
class TileImages : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>(QString url)>;
    enum class State { None, Loading, Ready, Failed };

    explicit TileImages(Loader loader, QObject* parent = nullptr);
    // The program's own, fetching through the ERP client's HTTP scope.
    static TileImages& shared();

    State state(const QString& url) const;
    QPixmap pixmap(const QString& url) const;
    // Starts a fetch unless the picture is here, on its way, or failed recently.
    void request(const QString& url);

    static constexpr int kMaxInFlight = 4;
    static constexpr qint64 kRetryAfterMs = 120'000;
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kMaxSide = 320; // pictures are scaled down to this before caching

Q_SIGNALS:
    void settled(const QString& url); // ready or failed

private:
    static QCoro::Task<> fetch(QPointer<TileImages> self, QString url, Loader loader);
    void pump();
    void finish(const QString& url, const QByteArray& bytes, bool ok);

    Loader m_loader;
    QCache<QString, QPixmap> m_pixmaps; // cost in KiB
    QHash<QString, qint64> m_failedAt;  // ms on m_clock
    QSet<QString> m_loading;
    QStringList m_queue;
    int m_inFlight = 0;
    QElapsedTimer m_clock;
};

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
