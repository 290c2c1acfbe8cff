/*
 * Shows the catalog as a grid of painted cards and supplies the same rows as a four-column table.
 * The model keeps one prepared card per product in m_cards and the visible positions in m_shown,
 * so filtering swaps a list of numbers and leaves the cards alone. The expected order is
 * setCatalog, then setStock and setShown, because loading a catalog drops both stock figures and
 * visible rows. The view works out the cell size from its width, and the delegate paints each cell
 * from the model's roles, requesting pictures as cards come to be painted.
 */
#include "features/products/product_cards.h"

#include "components/ui/chip.h"
#include "components/ui/theme.h"
#include "lib/csv_export.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

namespace vdr {

// --- model --------------------------------------------------------------------------------------

void ProductCardsModel::setCatalog(const std::vector<Product>& catalog, const QString& currencySymbol) {
    std::vector<Card> cards;
    cards.reserve(catalog.size());
    for (const Product& p : catalog) {
        Card c;
        c.id = p.id();
        c.name = p.name();
        c.sku = p.sku().value_or(QString());
        c.imageUrl = p.imageUrl().value_or(QString()).trimmed();
        c.price = productSellPrice(p);
        c.priceText = fmtMoney(c.price, currencySymbol);
        cards.push_back(std::move(c));
    }
    beginResetModel();
    m_cards = std::move(cards);
    // The old positions refer to the previous catalog and could point past the end of the new one.
    m_shown.clear();
    endResetModel();
}

// Updates hidden cards as well, so a later filter change finds their figures ready. A product
// absent from the sums gets no figure, which is kept apart from a stock of zero.
void ProductCardsModel::setStock(const StockSums& sums) {
    for (Card& c : m_cards) {
        const auto it = sums.find(c.id);
        c.stock = it == sums.end() ? std::nullopt : std::optional<double>(it->second);
        c.pill = stockPill(c.stock);
    }
    // With no rows there is no valid index to announce.
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown.size()) - 1, ColumnCount - 1));
}

// Each position must be below the catalog's size, since data() uses it on m_cards without a check.
// An unchanged list returns early, because a reset would make the view lose its current card.
void ProductCardsModel::setShown(std::vector<std::uint32_t> shown) {
    if (shown == m_shown)
        return;
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

std::optional<qint64> ProductCardsModel::productIdAt(int row) const {
    if (row < 0 || size_t(row) >= m_shown.size())
        return std::nullopt;
    return m_cards[m_shown[size_t(row)]].id;
}

int ProductCardsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ProductCardsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProductCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    // Two steps: the row picks a catalog position, and the position picks the card. With positions
    // 4 and 9 shown, row 1 is card 9.
    const Card& c = m_cards[m_shown[size_t(index.row())]];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name:
            return c.name;
        case Sku:
            return c.sku;
        case Price:
            return c.priceText;
        default:
            return c.stock ? stockFigureText(*c.stock) : QString();
        }
    }
    // Gives the amount as a whole number of cents, so 12.50 is 1250, beside the formatted text of
    // the display role.
    if (role == CsvAmountRole && index.column() == Price)
        return qlonglong(c.price.cents());
    // The roles below describe a whole card and are answered for the first column, the one the
    // grid paints.
    if (index.column() != Name)
        return {};
    switch (role) {
    case ProductIdRole:
        return c.id;
    case SkuRole:
        return c.sku;
    case PriceTextRole:
        return c.priceText;
    case ImageUrlRole:
        return c.imageUrl;
    case PillTextRole:
        return c.pill ? c.pill->text : QString();
    case PillToneRole:
        // Neutral merely fills the gap when there is no pill; paintPill() stops at the empty text
        // before it reads the tone.
        return int(c.pill ? c.pill->tone : PillTone::Neutral);
    case ui::ActionListRole::Clickable:
        return true;
    case Qt::AccessibleTextRole: {
        QStringList parts{c.name};
        if (!c.sku.isEmpty())
            parts << c.sku;
        parts << c.priceText;
        if (c.pill)
            parts << c.pill->text;
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QVariant ProductCardsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Must stay in the order of the Column enum, and needs a new entry whenever a column is added
    // before ColumnCount.
    static const char* const heads[] = {"Producto", "SKU", "Precio", "Stock"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(heads[section]) : QVariant();
}

// --- view ---------------------------------------------------------------------------------------

namespace {

// Margin inside each cell on all four sides, so neighbouring cards stand 12 px apart.
constexpr int kInset = 6;

ui::Chip::Tone chipTone(PillTone tone) {
    switch (tone) {
    case PillTone::Danger:
        return ui::Chip::Tone::Danger;
    case PillTone::Warning:
        return ui::Chip::Tone::Warning;
    default:
        return ui::Chip::Tone::Muted;
    }
}

class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(ProductCardsView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The grid size set by updateGrid() is the single source for the cell size.
        return m_view->gridSize();
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        using namespace ui;
        const QRect card = option.rect.adjusted(kInset, kInset, -kInset, -kInset);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        // The half-pixel inset puts a 1 px outline on the pixel centres, which keeps it sharp
        // under antialiasing.
        shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p->fillPath(shape, palette::surface);

        // Whatever height the text block does not take. A 200 by 216 cell holds a 188 by 204 card,
        // leaving a picture of 188 by 120.
        const QRect picture(card.left(), card.top(), card.width(),
                            card.height() - ProductCardsView::kTextBlock);
        paintPicture(p, shape, picture, index.data(ProductCardsModel::ImageUrlRole).toString());
        paintPill(p, picture, index);
        paintTexts(p, card, picture, index);

        // The outline is drawn last so the picture cannot cover it. The current card takes the
        // accent only while the view has focus, and that wins over hovering.
        const bool current = m_view->currentIndex() == index && m_view->hasFocus();
        const bool hovered = m_view->rowHovered(index.row());
        p->setPen(QPen(current   ? palette::accent
                       : hovered ? palette::accentBorder
                                 : palette::border,
                       current ? 2 : 1));
        p->setBrush(Qt::NoBrush);
        p->drawPath(shape);
        p->restore();
    }

private:
    void paintTexts(QPainter* p, const QRect& card, const QRect& picture, const QModelIndex& index) const {
        using namespace ui;
        const int left = card.left() + 12;
        const int width = card.width() - 24;
        // Name and SKU flow down from the picture, while the price is anchored to the card's
        // bottom edge, so it stays at the same height when the SKU is empty.
        int y = picture.bottom() + 10;
        const QFont nameFont = uiFont(13, QFont::DemiBold);
        p->setFont(nameFont);
        p->setPen(palette::ink);
        p->drawText(QRect(left, y, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, width));
        y += 20;
        const QString sku = index.data(ProductCardsModel::SkuRole).toString();
        const QFont skuFont = uiFont(11);
        p->setFont(skuFont);
        p->setPen(palette::muted);
        p->drawText(QRect(left, y, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(skuFont).elidedText(sku, Qt::ElideRight, width));
        p->setFont(uiFont(15, QFont::Bold));
        p->setPen(palette::accent);
        p->drawText(QRect(left, card.bottom() - 30, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(ProductCardsModel::PriceTextRole).toString());
    }

    void paintPicture(QPainter* p, const QPainterPath& shape, const QRect& area, const QString& url) const {
        using namespace ui;
        p->save();
        // Rounds the picture's upper corners. The save and restore around this method keep the
        // clip away from the pill and the texts.
        p->setClipPath(shape);
        p->fillRect(area, palette::surfaceMuted);
        const QPixmap pm = url.isEmpty() ? QPixmap() : m_view->images().pixmap(url);
        if (!pm.isNull()) {
            // Fills the area without distortion and lets the excess hang over: a square picture in
            // a 188 by 120 area becomes 188 by 188 and loses 34 px at the top and bottom. The
            // second clip stops that excess from running into the text block.
            const QSize scaled = pm.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(area.center().x() - scaled.width() / 2,
                               area.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            p->setClipRect(area, Qt::IntersectClip);
            p->drawPixmap(target, pm);
        } else {
            // Asking in the None state alone keeps repaints from repeating a request. When a
            // picture settles, the viewport repaints and finds the pixmap.
            if (!url.isEmpty() && m_view->images().state(url) == RemoteImages::State::None)
                m_view->images().request(url); // only cards being painted ask for their picture
            const int size = std::min(44, area.height() / 2);
            p->setFont(iconFont(size));
            p->setPen(palette::faint);
            p->drawText(area, Qt::AlignCenter, iconGlyph(QStringLiteral("package-variant")));
        }
        p->restore();
    }

    static void paintPill(QPainter* p, const QRect& area, const QModelIndex& index) {
        using namespace ui;
        const QString text = index.data(ProductCardsModel::PillTextRole).toString();
        if (text.isEmpty())
            return;
        const Chip::Tone tone = chipTone(PillTone(index.data(ProductCardsModel::PillToneRole).toInt()));
        const QFont font = uiFont(11, QFont::DemiBold);
        // Leaves 8 px on each side of the text; the corner radius of 11 is half the height of 22,
        // which makes the ends fully round.
        const int w = QFontMetrics(font).horizontalAdvance(text) + 16;
        const QRect chip(area.right() - 8 - w, area.top() + 8, w, 22);
        QPainterPath path;
        path.addRoundedRect(chip, 11, 11);
        p->fillPath(path, Chip::background(tone));
        p->setFont(font);
        p->setPen(Chip::foreground(tone));
        p->drawText(chip, Qt::AlignCenter, text);
    }

    ProductCardsView* m_view;
};

} // namespace

ProductCardsView::ProductCardsView(QWidget* parent)
    : ui::ActionList(parent), m_images(&ui::RemoteImages::shared()) {
    setObjectName(QStringLiteral("productCards"));
    setAccessibleName(QStringLiteral("Productos"));
    setItemDelegate(new CardDelegate(this));
    useTileGrid();
    connect(m_images.data(), &ui::RemoteImages::settled, viewport(), qOverload<>(&QWidget::update));
    updateGrid();
}

void ProductCardsView::setImages(ui::RemoteImages* images) {
    // The pointer turns null if the old source has been deleted, and then there is nothing left to
    // disconnect. Without the disconnect, a replaced source would go on triggering repaints.
    if (m_images)
        disconnect(m_images.data(), nullptr, viewport(), nullptr);
    m_images = images ? images : &ui::RemoteImages::shared();
    connect(m_images.data(), &ui::RemoteImages::settled, viewport(), qOverload<>(&QWidget::update));
    viewport()->update();
}

void ProductCardsView::resizeEvent(QResizeEvent* event) {
    ActionList::resizeEvent(event);
    updateGrid();
}

void ProductCardsView::updateGrid() {
    // The scroll bar's room is kept whether it shows or not, or the last column would wrap.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // maximumViewportSize() ignores whether the scroll bar is showing, so the column count cannot
    // flip back and forth as it appears. The lower bound keeps one full-width card even in a
    // narrower view.
    const int available = std::max(kMinCardWidth, maximumViewportSize().width() - scrollBar - 2);
    m_columns = std::max(1, available / kMinCardWidth);
    // Spare width is shared among the columns. With 1100 px available there are 5 columns of 220
    // px, each cell 132 + 84 + 12 = 228 px high.
    const int cell = available / m_columns;
    const QSize grid(cell, cell * 3 / 5 + kTextBlock + 2 * kInset);
    // Setting the grid size makes the list lay itself out again, so an unchanged size is skipped.
    if (grid != gridSize())
        setGridSize(grid);
}

} // namespace vdr
