#pragma once

// The products screen's cards: a model over the whole catalog with the positions the filters keep,
// painted by one delegate (no widget per card), so 10,000 products filter per keystroke.

#include "components/ui/action_list.h"
#include "components/ui/remote_images.h"
#include "features/products/products_model.h"
#include "lib/money.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <vector>

namespace vdr {

// One card per product kept by the filters, in the server's order. The grid shows the first
// column; the four columns are what "Exportar CSV" writes.
class ProductCardsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Sku, Price, Stock, ColumnCount };
    enum Role {
        ProductIdRole = Qt::UserRole + 1,
        SkuRole,
        PriceTextRole,
        ImageUrlRole,
        PillTextRole, // empty without a stock figure
        PillToneRole, // int(PillTone)
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The loaded catalog; what each card shows is read once here, not on every keystroke. The
    // list shown empties until setShown.
    void setCatalog(const std::vector<Product>& catalog, const QString& currencySymbol);
    // The stock figures within the chosen branches.
    void setStock(const StockSums& sums);
    // The catalog positions to show, in order.
    void setShown(std::vector<std::uint32_t> shown);

    std::optional<qint64> productIdAt(int row) const;
    std::uint32_t catalogIndexAt(int row) const { return m_shown.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Card {
        qint64 id = 0;
        QString name;
        QString sku;
        QString imageUrl;
        Money price;
        QString priceText;
        std::optional<double> stock;
        std::optional<StockPill> pill;
    };

    std::vector<Card> m_cards;
    std::vector<std::uint32_t> m_shown;
};

// The cards in as many columns as fit; a click, Enter or Space on a card (or the accessibility
// layer's press) opens it.
class ProductCardsView : public ui::ActionList {
    Q_OBJECT
public:
    explicit ProductCardsView(QWidget* parent = nullptr);

    // Tests hand in their own picture source; the shared one is used otherwise.
    void setImages(ui::RemoteImages* images);
    ui::RemoteImages& images() const { return *m_images; }
    int columns() const { return m_columns; }

    static constexpr int kMinCardWidth = 200;
    static constexpr int kTextBlock = 84;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateGrid();

    QPointer<ui::RemoteImages> m_images;
    int m_columns = 1;
};

} // namespace vdr
