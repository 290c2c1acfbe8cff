/*
 * Keeps the product tiles of the sale screen and paints them. ProductGridModel caches what each
 * tile shows, renews prices and badges when the sale model signals a change, and answers the view
 * through roles. TileDelegate draws a tile from those roles and asks the picture source for an
 * image only while painting. ProductGridView derives the cell size from the window's width and
 * turns an activated row into productTapped with the product's id. The model holds plain pointers
 * into the sale's catalog, so refresh and setProducts check that they still belong to it before
 * using old tiles.
 */
#include "features/pos/product_grid.h"

#include "components/ui/theme.h"
#include "features/pos/sale_model.h"
#include "host/http_service.h"
#include "host/services.h"
#include "lib/auth.h"
#include "lib/runtime.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <unordered_map>

namespace vdr {

// --- model --------------------------------------------------------------------------------------

ProductGridModel::ProductGridModel(const PosSaleModel& sale, QObject* parent)
    : QAbstractListModel(parent), m_sale(sale),
      m_symbol(Runtime::exists() ? useBusiness().currencySymbol : QStringLiteral("Q")) {
    // A session without a symbol gets the same "Q" as a process with no Runtime, so prices are not
    // formatted with an empty symbol.
    if (m_symbol.isEmpty())
        m_symbol = QStringLiteral("Q");
    connect(&sale, &PosSaleModel::changed, this, &ProductGridModel::refresh);
}

// Builds a tile from scratch. A missing or blank picture address ends up empty, which the delegate
// reads as "no picture". The update is forced because a new tile with a zero price and no badge
// equals the defaults, and would otherwise be taken as unchanged and keep an empty price text.
ProductGridModel::Tile ProductGridModel::tileOf(const Product& product) const {
    Tile t;
    t.id = product.id();
    t.name = product.name();
    t.imageUrl = product.imageUrl().value_or(QString()).trimmed();
    t.first = firstVariation(product);
    updateTile(t, product, true);
    return t;
}

// Compares the raw price and badge first and formats text only when one moved. A product without a
// first variation shows a default Money and no badge. With force the texts are made even for equal
// values, as after a new currency symbol, which changes the text but not the amount.
bool ProductGridModel::updateTile(Tile& t, const Product& product, bool force) const {
    const Money price = t.first ? variationPriceForGroup(*t.first, m_sale.priceGroup()) : Money();
    const std::optional<double> badge = t.first ? m_sale.badgeFor(product, t.first->id()) : std::nullopt;
    if (!force && price == t.priceValue && badge == t.badgeValue)
        return false;
    t.priceValue = price;
    t.badgeValue = badge;
    t.price = fmtMoney(price, m_symbol);
    // No badge value means no badge text and not sold out; 0 or less gives "Agotado"; 3 gives "3
    // disp.".
    t.soldOut = badge && *badge <= 0;
    t.badge = !badge      ? QString()
              : t.soldOut ? QStringLiteral("Agotado")
                          : QString(quantityText(*badge) + QStringLiteral(" disp."));
    return true;
}

void ProductGridModel::setProducts(std::vector<const Product*> shown) {
    // The same pointers in the same order need no reset, which would cost the view its current row
    // and scroll position. Refresh still runs, because equal addresses do not prove that the
    // catalog behind them is the same.
    if (shown == m_shown) {
        refresh();
        return;
    }
    // Typing mostly narrows the list: tiles already shown are kept as they are (they followed
    // every change of the sale), only new ones are read.
    std::unordered_map<const Product*, size_t> before;
    // Old tiles are reused only while all of them match the catalog. After a catalog change the
    // map stays empty and every tile is read anew.
    if (shownInCatalog())
        for (size_t i = 0; i < m_shown.size(); ++i)
            before.emplace(m_shown[i], i);
    std::vector<Tile> tiles;
    tiles.reserve(shown.size());
    for (const Product* p : shown) {
        const auto it = before.find(p);
        // A reused tile is moved out of m_tiles, so the list is expected to name each product
        // once.
        tiles.push_back(it != before.end() ? std::move(m_tiles[it->second]) : tileOf(*p));
    }
    beginResetModel();
    m_shown = std::move(shown);
    m_tiles = std::move(tiles);
    endResetModel();
}

void ProductGridModel::setCurrencySymbol(const QString& symbol) {
    m_symbol = symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    // The amounts stay equal when only the symbol changes, so refresh needs this flag to rebuild
    // the texts.
    m_forceTexts = true;
    refresh();
}

bool ProductGridModel::shownInCatalog() const {
    // The tiles point into the sale model's catalog; a new catalog leaves them pointing at
    // nothing until the screen hands over the new list.
    const std::vector<Product>& catalog = m_sale.catalog();
    const Product* begin = catalog.data();
    const Product* end = begin + catalog.size();
    // The range test comes first, so a pointer outside the catalog is not followed. The id test
    // then catches a catalog whose storage sits at the same address but holds other products in
    // those places. An empty list passes.
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i] < begin || m_shown[i] >= end || m_shown[i]->id() != m_tiles[i].id)
            return false;
    return true;
}

void ProductGridModel::refresh() {
    if (!shownInCatalog()) {
        // Stale pointers must not be read, so the grid empties until setProducts brings a new
        // list. m_shown and m_tiles are cleared together because they share row numbers.
        beginResetModel();
        m_shown.clear();
        m_tiles.clear();
        endResetModel();
        return;
    }
    // The changed rows are reported as one span from first to last. If rows 2 and 7 changed, rows
    // 2 to 7 are repainted, the unchanged ones between them included. With no change nothing is
    // signalled.
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (!updateTile(m_tiles[i], *m_shown[i], m_forceTexts))
            continue;
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    m_forceTexts = false;
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

// Gives null for a row outside the list. The pointer is valid only as long as the catalog it
// points into, so it should not be kept.
const Product* ProductGridModel::productAt(int row) const {
    return row >= 0 && size_t(row) < m_shown.size() ? m_shown[size_t(row)] : nullptr;
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
    // A flat list: tiles have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_tiles.size())
        return {};
    const Tile& t = m_tiles[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: // also the list's title
    case NameRole:
        return t.name;
    case ProductIdRole:
        return t.id;
    case PriceTextRole:
    case ui::ActionListRole::Subtitle:
        return t.price;
    case BadgeTextRole:
    case ui::ActionListRole::Trailing:
        return t.badge;
    case SoldOutRole:
        return t.soldOut;
    case ImageUrlRole:
        return t.imageUrl;
    // Sold out tiles stay clickable too; the model only marks them.
    case ui::ActionListRole::Clickable:
        return true;
    // Read aloud as one phrase, such as "Café, Q 12.50, 3 disp."; the badge is left out when empty
    // so that no trailing comma remains.
    case Qt::AccessibleTextRole: {
        QStringList parts{t.name, t.price};
        if (!t.badge.isEmpty())
            parts.append(t.badge);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

// --- view ---------------------------------------------------------------------------------------

int gridColumnsFor(int windowWidth) {
    // Checked from widest to narrowest, each bound belonging to the larger layout: 1023 gives 4
    // columns, 1024 gives 5.
    if (windowWidth >= 1536)
        return 6;
    if (windowWidth >= 1024)
        return 5;
    if (windowWidth >= 640)
        return 4;
    return 3;
}

namespace {

// Free space on each side of a card inside its cell, so neighbouring cards are 10 px apart.
constexpr int kTileInset = 5;
constexpr int kTextBlock = 76; // name (two lines) and price below the picture

// The name on at most two lines, the second cut with an ellipsis when the name goes on.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    // The layout is used only to find where the first line breaks; its result is never drawn.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textStart and textLength are read, since it decides where
        // the line ends.
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        // The second line takes all the remaining text, not just what fits, so that elidedText can
        // tell that the name goes on and add the ellipsis.
        if (lines.size() == 1)
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(),
                                                       Qt::ElideRight, width));
        else
            lines.append(part.trimmed());
    }
    layout.endLayout();
    return lines;
}

class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(ProductGridView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return m_view->gridSize();
    }

    // Paints from back to front: card surface, picture, badge, texts, and the outline last so that
    // the picture does not cover it. Everything comes from the model's roles, so a dataChanged is
    // enough to bring a tile up to date.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        using namespace ui;
        const QRect card = option.rect.adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset);
        const bool soldOut = index.data(ProductGridModel::SoldOutRole).toBool();
        const bool current = m_view->currentIndex() == index && m_view->hasFocus();
        const bool hovered = m_view->rowHovered(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);

        QPainterPath shape;
        // The half pixel inset centres a 1 px outline on whole pixels, which keeps its straight
        // edges sharp.
        shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p->fillPath(shape, palette::surface);

        const QRect picture(card.left(), card.top(), card.width(), card.height() - kTextBlock);
        paintPicture(p, shape, picture, index, soldOut);
        paintBadge(p, picture, index.data(ProductGridModel::BadgeTextRole).toString(), soldOut);

        const int textLeft = card.left() + 10;
        const int textWidth = card.width() - 20;
        const QFont nameFont = uiFont(13, QFont::DemiBold);
        p->setFont(nameFont);
        p->setPen(palette::ink);
        const QStringList lines =
            twoLines(index.data(ProductGridModel::NameRole).toString(), nameFont, textWidth);
        // The picture ends 76 px above the card's bottom, so the name starts 68 px above it and
        // two 18 px lines end at 32. The price starts at 26, clear of the second line.
        int y = picture.bottom() + 8;
        for (const QString& line : lines) {
            p->drawText(QRect(textLeft, y, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += 18;
        }
        p->setFont(uiFont(14, QFont::Bold));
        p->setPen(palette::accent);
        p->drawText(QRect(textLeft, card.bottom() - 26, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(ProductGridModel::PriceTextRole).toString());

        const bool pressed = m_view->pressedAction(index.row()) == -1;
        // Keyboard focus wins over hover, and shows with a thicker line as well as another colour.
        QColor edge = current ? palette::accent : hovered ? palette::accentBorder : palette::border;
        p->setPen(QPen(edge, current ? 2 : 1));
        p->setBrush(pressed ? withAlpha(palette::accent, 0.06) : QColor(Qt::transparent));
        p->drawPath(shape);
        p->restore();
    }

private:
    void paintPicture(QPainter* p, const QPainterPath& shape, const QRect& area, const QModelIndex& index,
                      bool soldOut) const {
        using namespace ui;
        p->save();
        // Without this clip the picture's square corners would stick out of the rounded card.
        p->setClipPath(shape);
        p->fillRect(area, palette::surfaceMuted);
        const QString url = index.data(ProductGridModel::ImageUrlRole).toString();
        // Set after the background fill, so only the picture or its placeholder fades, not the
        // surface behind it.
        if (soldOut)
            p->setOpacity(0.4);
        if (url.isEmpty()) {
            paintNoPicture(p, area);
        } else {
            TileImages& images = m_view->images();
            const QPixmap pm = images.pixmap(url);
            if (!pm.isNull()) {
                // Cover the area, cropping the longer side.
                const QSize scaled = pm.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
                const QRect target(area.center().x() - scaled.width() / 2,
                                   area.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
                // The scaled picture can be larger than its area; this keeps it from running into
                // the name below.
                p->setClipRect(area, Qt::IntersectClip);
                p->drawPixmap(target, pm);
            } else if (images.state(url) == TileImages::State::None) {
                images.request(url); // only tiles being painted ask for their picture
            }
        }
        p->restore();
    }

    static void paintNoPicture(QPainter* p, const QRect& area) {
        using namespace ui;
        // At most 40 px, and at most half the area's height: a 36 px high picture area gets an 18
        // px icon.
        const int size = std::min(40, area.height() / 2);
        const QRect box(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
        p->setFont(iconFont(size));
        p->setPen(palette::faint);
        p->drawText(box, Qt::AlignCenter, iconGlyph(QStringLiteral("image")));
        // Crossed out: this product has no picture at all.
        p->setPen(QPen(palette::faint, 2.5, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3));
    }

    static void paintBadge(QPainter* p, const QRect& area, const QString& text, bool soldOut) {
        using namespace ui;
        if (text.isEmpty())
            return;
        const QFont font = uiFont(11, QFont::DemiBold);
        // Adds 7 px on each side of the text. The chip is anchored 8 px from the picture's right
        // edge, so a longer text grows to the left.
        const int w = QFontMetrics(font).horizontalAdvance(text) + 14;
        const QRect chip(area.right() - 8 - w, area.top() + 8, w, 20);
        QPainterPath path;
        path.addRoundedRect(chip, 10, 10);
        p->fillPath(path, soldOut ? palette::danger : withAlpha(palette::ink, 0.82));
        p->setFont(font);
        p->setPen(Qt::white);
        p->drawText(chip, Qt::AlignCenter, text);
    }

    ProductGridView* m_view;
};

} // namespace

ProductGridView::ProductGridView(QWidget* parent) : ui::ActionList(parent), m_images(&TileImages::shared()) {
    setObjectName(QStringLiteral("productGrid"));
    setAccessibleName(QStringLiteral("Productos"));
    setItemDelegate(new TileDelegate(this));
    useTileGrid();
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A tap on a tile leaves the keyboard in the search field, where a scanner types.
    setFocusPolicy(Qt::TabFocus);
    // The viewport is the receiver, which lets setImages drop this connection without touching
    // others of the source. Any settled picture repaints the visible tiles.
    connect(m_images.data(), &TileImages::settled, viewport(), qOverload<>(&QWidget::update));
    // Translates the row into a product id, so listeners do not depend on row numbers. Without a
    // model, or for a row that no longer exists, the id is invalid and nothing is emitted.
    connect(this, &ActionList::rowActivated, this, [this](int row) {
        const QVariant id =
            model() ? model()->index(row, 0).data(ProductGridModel::ProductIdRole) : QVariant();
        if (id.isValid())
            Q_EMIT productTapped(id.toLongLong());
    });
    updateColumns();
}

void ProductGridView::setModel(QAbstractItemModel* model) {
    ActionList::setModel(model);
}

// Null goes back to the shared source. The old source is disconnected first so it stops repainting
// this view. The view does not own the source, which must live as long as images() is used.
void ProductGridView::setImages(TileImages* images) {
    if (m_images)
        disconnect(m_images.data(), nullptr, viewport(), nullptr);
    m_images = images ? images : &TileImages::shared();
    connect(m_images.data(), &TileImages::settled, viewport(), qOverload<>(&QWidget::update));
    viewport()->update();
}

void ProductGridView::updateColumns() {
    const QWidget* win = window();
    m_columns = gridColumnsFor(win ? win->width() : width());
    // The list lays out its rows leaving the scroll bar's room whether it shows or not; the same
    // room is kept here, or the last column would wrap.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int available = std::max(1, maximumViewportSize().width() - scrollBar - 2);
    // With 817 px of viewport and a 15 px scroll bar, 800 px remain: five columns of 160. The
    // picture is then 96 px high and the cell 182, that is 96 plus the 76 px text block and two
    // insets of 5. A cell is never narrower than 60 px.
    const int cell = std::max(60, available / m_columns);
    const int pictureHeight = cell * 3 / 5;
    const QSize grid(cell, pictureHeight + kTextBlock + 2 * kTileInset);
    // Setting the grid size lays the list out again, so an unchanged size is skipped.
    if (grid != gridSize())
        setGridSize(grid);
}

void ProductGridView::resizeEvent(QResizeEvent* event) {
    ActionList::resizeEvent(event);
    updateColumns();
}

void ProductGridView::showEvent(QShowEvent* event) {
    ActionList::showEvent(event);
    // The column count follows the window's width, which can change without this view changing.
    if (window() != m_watchedWindow) {
        // Moves the filter from the old window to the new one after the view was reparented. A
        // view that is its own window needs no filter, as its resizeEvent already does the work.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    updateColumns();
}

bool ProductGridView::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the resize; the event still goes on to the base class. The window already has
    // its new width when this event arrives.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateColumns();
    return ActionList::eventFilter(watched, event);
}

} // namespace vdr
