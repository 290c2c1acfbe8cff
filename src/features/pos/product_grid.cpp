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
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

namespace vdr {

// --- model --------------------------------------------------------------------------------------

ProductGridModel::ProductGridModel(const PosSaleModel& sale, QObject* parent)
    : QAbstractListModel(parent), m_sale(sale),
      m_symbol(Runtime::exists() ? useBusiness().currencySymbol : QStringLiteral("Q")) {
    if (m_symbol.isEmpty())
        m_symbol = QStringLiteral("Q");
    connect(&sale, &PosSaleModel::changed, this, &ProductGridModel::refresh);
}

ProductGridModel::Tile ProductGridModel::tileOf(const Product& product) const {
    Tile t;
    t.id = product.id();
    t.name = product.name();
    t.price = fmtMoney(m_sale.tilePrice(product), m_symbol);
    if (const std::optional<double> available = m_sale.badgeFor(product)) {
        t.soldOut = *available <= 0;
        t.badge = t.soldOut ? QStringLiteral("Agotado") : quantityText(*available) + QStringLiteral(" disp.");
    }
    t.imageUrl = product.imageUrl().value_or(QString()).trimmed();
    return t;
}

void ProductGridModel::setProducts(std::vector<const Product*> shown) {
    if (shown == m_shown) {
        refresh();
        return;
    }
    beginResetModel();
    m_shown = std::move(shown);
    m_tiles.clear();
    m_tiles.reserve(m_shown.size());
    for (const Product* p : m_shown)
        m_tiles.push_back(tileOf(*p));
    endResetModel();
}

void ProductGridModel::setCurrencySymbol(const QString& symbol) {
    m_symbol = symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    refresh();
}

void ProductGridModel::refresh() {
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        Tile t = tileOf(*m_shown[i]);
        if (t == m_tiles[i])
            continue;
        m_tiles[i] = std::move(t);
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

const Product* ProductGridModel::productAt(int row) const {
    return row >= 0 && size_t(row) < m_shown.size() ? m_shown[size_t(row)] : nullptr;
}

int ProductGridModel::rowCount(const QModelIndex& parent) const {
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
    case ui::ActionListRole::Clickable:
        return true;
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

// --- pictures -----------------------------------------------------------------------------------

namespace {

// Through the host's HTTP client, so pictures come only from the ERP origins like every request.
QCoro::Task<QByteArray> fetchOverHttp(QString url) {
    if (!Runtime::exists())
        throw std::runtime_error("no client");
    host::HttpRequest request;
    request.url = QUrl(url);
    const auto signal = host::makeAbortSignal();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, signal.get(), &host::AbortSignal::abort);
    deadline.start(20000);
    std::unique_ptr<host::HttpResponse> response =
        co_await Runtime::current().host().http().send(request, signal);
    if (response->status() < 200 || response->status() > 299)
        throw std::runtime_error("picture not found");
    if (response->header("content-length").toLongLong() > TileImages::kMaxBytes)
        throw std::runtime_error("picture too large");
    co_return co_await response->body(signal);
}

} // namespace

TileImages::TileImages(Loader loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader)), m_pixmaps(24 * 1024) {
    m_clock.start();
}

TileImages& TileImages::shared() {
    static TileImages* images = new TileImages(fetchOverHttp, qApp);
    return *images;
}

TileImages::State TileImages::state(const QString& url) const {
    if (m_pixmaps.contains(url))
        return State::Ready;
    if (m_loading.contains(url))
        return State::Loading;
    if (m_failedAt.contains(url))
        return State::Failed;
    return State::None;
}

QPixmap TileImages::pixmap(const QString& url) const {
    const QPixmap* p = m_pixmaps.object(url);
    return p ? *p : QPixmap();
}

void TileImages::request(const QString& url) {
    if (url.isEmpty() || m_pixmaps.contains(url) || m_loading.contains(url))
        return;
    if (const auto failed = m_failedAt.constFind(url); failed != m_failedAt.cend()) {
        if (m_clock.elapsed() - *failed < kRetryAfterMs)
            return;
        m_failedAt.erase(failed);
    }
    m_loading.insert(url);
    m_queue.append(url);
    pump();
}

void TileImages::pump() {
    while (m_inFlight < kMaxInFlight && !m_queue.isEmpty()) {
        ++m_inFlight;
        fetch(this, m_queue.takeFirst(), m_loader);
    }
}

QCoro::Task<> TileImages::fetch(QPointer<TileImages> self, QString url, Loader loader) {
    QByteArray bytes;
    bool ok = false;
    try {
        bytes = co_await loader(url);
        ok = bytes.size() <= kMaxBytes;
    } catch (...) {
        ok = false;
    }
    if (self)
        self->finish(url, bytes, ok);
}

void TileImages::finish(const QString& url, const QByteArray& bytes, bool ok) {
    --m_inFlight;
    m_loading.remove(url);
    QImage image;
    if (ok) {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
            reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull()) {
        m_failedAt.insert(url, m_clock.elapsed());
    } else {
        auto* pm = new QPixmap(QPixmap::fromImage(std::move(image)));
        const int kib = std::max<qint64>(1, qint64(pm->width()) * pm->height() * 4 / 1024);
        m_pixmaps.insert(url, pm, kib);
    }
    Q_EMIT settled(url);
    pump();
}

// --- view ---------------------------------------------------------------------------------------

int gridColumnsFor(int windowWidth) {
    if (windowWidth >= 1536)
        return 6;
    if (windowWidth >= 1024)
        return 5;
    if (windowWidth >= 640)
        return 4;
    return 3;
}

namespace {

constexpr int kTileInset = 5;
constexpr int kTextBlock = 76; // name (two lines) and price below the picture

// The name on at most two lines, the second cut with an ellipsis when the name goes on.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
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
        p->setClipPath(shape);
        p->fillRect(area, palette::surfaceMuted);
        const QString url = index.data(ProductGridModel::ImageUrlRole).toString();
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
    setRowRole(QAccessible::Button);
    setRowsClickable(true);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSpacing(0);
    connect(m_images.data(), &TileImages::settled, viewport(), qOverload<>(&QWidget::update));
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
    const int available = std::max(1, viewport()->width() - 1);
    const int cell = std::max(60, available / m_columns);
    const int pictureHeight = cell * 3 / 5;
    const QSize grid(cell, pictureHeight + kTextBlock + 2 * kTileInset);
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
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    updateColumns();
}

bool ProductGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateColumns();
    return ActionList::eventFilter(watched, event);
}

} // namespace vdr
