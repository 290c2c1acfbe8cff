/*
 * Draws the dashboard's cards: single figures, a low-stock list and recent sales as a curve. The
 * cards fetch nothing themselves; an owner pushes loading states and data in through the setters,
 * and until then a skeleton stands in for the content. Handing rows or points to the list and
 * trend cards also ends their loading state, while a figure card leaves it only through
 * setLoading(false). The trend card passes its points to a chart whose painting and hovering both
 * take positions from pointPosition, so curve, markers and tooltips agree.
 */
#include "features/dashboard/dashboard_widgets.h"

#include "components/ui/motion.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "lib/utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vdr {

namespace {

// The tone goes into a dynamic property, which a style sheet can select on. It is set before the
// label is first shown, so the style picks it up without a repolish.
QLabel* pill(const QString& text, const char* tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("pill", QLatin1String(tone));
    return label;
}

// An empty subtitle adds no label at all, so the header keeps no blank second line.
QWidget* cardTitle(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* header = new ui::CardHeader(parent);
    auto* t = new QLabel(title, header);
    t->setObjectName(QStringLiteral("cardTitle"));
    t->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    header->column()->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = ui::textLabel(subtitle, "muted", header);
        s->setObjectName(QStringLiteral("cardSubtitle"));
        header->column()->addWidget(s);
    }
    return header;
}

} // namespace

// With invert set, a fall counts as the good direction, as suits a figure that should stay low.
KpiCard::KpiCard(const QString& label, int index, bool invert, QWidget* parent)
    : ui::Card(parent), m_invert(invert) {
    setObjectName(QStringLiteral("kpiCard"));
    setMinimumHeight(128);
    auto* body = new ui::CardBody(this);
    body->column()->setSpacing(6);
    m_label = ui::textLabel(label, "muted", body);
    m_label->setObjectName(QStringLiteral("kpiLabel"));
    m_label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    body->column()->addWidget(m_label);
    m_value = ui::textLabel(QString(), "value", body);
    m_value->setObjectName(QStringLiteral("kpiValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->column()->addWidget(m_value);
    // The skeleton shares the column with the value, and setLoading shows one or the other, so the
    // caption above stays where it is.
    m_placeholder = new ui::Skeleton(body, 30, 150);
    m_placeholder->hide();
    body->column()->addWidget(m_placeholder);
    m_badgeRow = new QWidget(body);
    auto* badgeLine = new QHBoxLayout(m_badgeRow);
    badgeLine->setContentsMargins(0, 2, 0, 0);
    badgeLine->setSpacing(8);
    m_badge = new QLabel(m_badgeRow);
    m_badge->setObjectName(QStringLiteral("kpiBadge"));
    badgeLine->addWidget(m_badge);
    m_deltaLabel = ui::textLabel(QString(), "muted", m_badgeRow);
    m_deltaLabel->setObjectName(QStringLiteral("kpiDeltaLabel"));
    m_deltaLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // The caption may wrap under its badge, so four figures still fit side by side.
    m_deltaLabel->setWordWrap(true);
    badgeLine->addWidget(m_deltaLabel);
    badgeLine->addStretch(1);
    m_badgeRow->hide();
    body->column()->addWidget(m_badgeRow);
    body->column()->addStretch(1);
    column()->addWidget(body);
    // The last argument grows with the card's index, 0, 50 and 100 for the first three, so the
    // cards of a row come in one after another.
    ui::fadeRiseIn(this, 8, 350, index * 50);
    // This has to come last: setLoading touches the value, the skeleton, the badge row and, for
    // the accessible text, both captions, so all of them must exist by now.
    setLoading(true); // nothing to show until its owner says so
}

void KpiCard::setLoading(bool loading) {
    m_loading = loading;
    m_value->setVisible(!loading);
    m_placeholder->setVisible(loading);
    // The badge row needs both a finished load and a delta. setDelta applies the same test, so the
    // two setters may be called in either order.
    m_badgeRow->setVisible(!loading && m_delta.has_value());
    refreshAccessibility();
}

void KpiCard::setValue(const QString& value) {
    m_value->setText(value);
    refreshAccessibility();
}

// The sign picks the arrow and invert picks the colour. A delta of -5 gives a down arrow, red on a
// normal card and green on an inverted one; zero counts as up. Without a delta the row is hidden
// and the old badge text and m_good stay behind, so badgeIsGood only means something while
// badgeText is not empty.
void KpiCard::setDelta(std::optional<double> delta, const QString& deltaLabel) {
    m_delta = delta;
    if (delta) {
        const bool up = *delta >= 0;
        m_good = m_invert ? !up : up;
        m_badge->setText((up ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + formatDelta(*delta));
        // The spoken name leaves out the arrow, which a screen reader would read as a symbol.
        m_badge->setAccessibleName(formatDelta(*delta));
        m_badge->setStyleSheet(
            QStringLiteral(
                "QLabel { font-size: 12px; font-weight: 600; border-radius: 10px; padding: 2px 8px;"
                " background: %1; border: 1px solid %1; color: %2; }")
                .arg(ui::css(m_good ? ui::palette::successSoft : ui::palette::dangerSoft),
                     ui::css(m_good ? ui::palette::successText : ui::palette::dangerText)));
        m_deltaLabel->setText(deltaLabel);
    }
    m_badgeRow->setVisible(!m_loading && delta.has_value());
    refreshAccessibility();
}

QString KpiCard::label() const {
    return m_label->text();
}
QString KpiCard::value() const {
    return m_value->text();
}
// Formatted again from the stored delta, so it carries no arrow and, unlike the visible badge, is
// also filled in while the card is loading.
QString KpiCard::badgeText() const {
    return m_delta ? formatDelta(*m_delta) : QString();
}

// Collects the whole card into one description, value first and then the delta with its caption,
// so a screen reader gets the figure without visiting the child labels. Every setter that changes
// one of these parts must call it, or the spoken text falls behind the visible one.
void KpiCard::refreshAccessibility() {
    setAccessibleName(m_label->text());
    QString description = m_loading ? QStringLiteral("Cargando") : m_value->text();
    if (!m_loading && m_delta)
        description +=
            QStringLiteral(" · ") + formatDelta(*m_delta) + QLatin1Char(' ') + m_deltaLabel->text();
    setAccessibleDescription(description);
    m_value->setAccessibleName(m_value->text());
}

// Three sections share the body: skeleton bars, the all-clear text and the rows. Only the bars
// start visible; setRows later chooses between the other two.
LowStock::LowStock(QWidget* parent) : ui::Card(parent) {
    setObjectName(QStringLiteral("lowStockCard"));
    setAccessibleName(QStringLiteral("Stock bajo"));
    column()->addWidget(cardTitle(QStringLiteral("Stock bajo"),
                                  QStringLiteral("Productos con movimiento por reponer"), this));
    auto* body = new ui::CardBody(this);
    body->column()->setContentsMargins(20, 14, 20, 18);

    m_loading = new QWidget(body);
    auto* bars = new QVBoxLayout(m_loading);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(12);
    for (int i = 0; i < 4; ++i)
        bars->addWidget(new ui::Skeleton(m_loading, 34));
    body->column()->addWidget(m_loading);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("lowStockEmpty"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 18, 0, 18);
    empty->setSpacing(8);
    empty->addWidget(ui::iconLabel(QStringLiteral("package-variant"), ui::palette::faint, 34, m_empty), 0,
                     Qt::AlignHCenter);
    auto* emptyText = ui::textLabel(
        QStringLiteral("Todo en orden. Sin faltantes de productos que se venden."), "muted", m_empty);
    emptyText->setObjectName(QStringLiteral("lowStockEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    m_empty->hide();
    body->column()->addWidget(m_empty);

    m_rows = new QWidget(body);
    m_list = new QVBoxLayout(m_rows);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_rows->hide();
    body->column()->addWidget(m_rows);
    body->column()->addStretch(1);
    column()->addWidget(body, 1);
}

// Turning loading off only hides the bars. It can't tell whether rows or the empty text should
// follow, so that choice is left to setRows.
void LowStock::setLoading(bool loading) {
    m_loading->setVisible(loading);
    if (loading) {
        m_empty->hide();
        m_rows->hide();
    }
}

void LowStock::setRows(const std::vector<ProductStockRow>& rows) {
    // Taking an item out of the layout hands it to the caller but leaves its widget alive under
    // m_rows, so both need freeing. The widget goes through deleteLater, which waits for the event
    // loop in case one of its events is still being handled.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const ProductStockRow& row = rows[i];
        auto* line = new QWidget(m_rows);
        line->setObjectName(QStringLiteral("lowStockRow"));
        // The line is drawn above every row but the first, so it separates rows without framing
        // the list. Selecting by object name keeps the border off the labels inside the row.
        if (i > 0)
            line->setStyleSheet(QStringLiteral("QWidget#lowStockRow { border-top: 1px solid #EEF2F6; }"));
        // Lets a plain QWidget paint the border its style sheet asks for.
        line->setAttribute(Qt::WA_StyledBackground);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 10, 0, 10);
        auto* names = new QVBoxLayout();
        names->setSpacing(1);
        // Long names wrap, so the pill at the right is never pushed out of the card.
        auto* name = new QLabel(row.product(), line);
        name->setObjectName(QStringLiteral("lowStockName"));
        name->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 500;"));
        name->setWordWrap(true);
        names->addWidget(name);
        auto* details = new QHBoxLayout();
        details->setSpacing(8);
        auto* sku = ui::textLabel(row.sku().value_or(QString()), "muted", line);
        sku->setObjectName(QStringLiteral("lowStockSku"));
        sku->setStyleSheet(QStringLiteral("font-size: 12px;"));
        details->addWidget(sku);
        // The report has one row per product and branch: the branch tells two rows apart.
        if (const auto branch = row.locationName(); branch && !branch->isEmpty()) {
            details->addWidget(ui::iconLabel(QStringLiteral("store"), ui::palette::faint, 13, line));
            auto* where = ui::textLabel(*branch, "muted", line);
            where->setObjectName(QStringLiteral("lowStockBranch"));
            where->setStyleSheet(QStringLiteral("font-size: 12px;"));
            where->setAccessibleName(*branch);
            details->addWidget(where);
        }
        details->addStretch(1);
        names->addLayout(details);
        h->addLayout(names, 1);
        // Negative stock counts as sold out too: 0 and -2 both give a red "Agotado", while 3 gives
        // an amber pill with the quantity and the unit.
        const bool out = row.stock() <= 0;
        const QString pillText =
            out ? QStringLiteral("Agotado")
                : plainQuantity(row.stock()) + QLatin1Char(' ') + row.unit().value_or(QString());
        auto* badge = pill(pillText, out ? "red" : "amber", line);
        badge->setObjectName(QStringLiteral("lowStockPill"));
        h->addWidget(badge, 0, Qt::AlignVCenter);
        line->setAccessibleName(row.product());
        line->setAccessibleDescription(pillText);
        m_list->addWidget(line);
    }
    // New rows end the loading state by themselves, and exactly one of the list and the empty text
    // is shown afterwards.
    m_loading->hide();
    m_rows->setVisible(!rows.empty());
    m_empty->setVisible(rows.empty());
}

// Walks the layout and not the children of m_rows, because replaced rows remain children until
// their deferred deletion runs. The labels are found by the object names given in setRows, so the
// names must be changed in both places together.
std::vector<std::pair<QString, QString>> LowStock::shownRows() const {
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (QWidget* line = m_list->itemAt(i)->widget())
            out.emplace_back(line->findChild<QLabel*>(QStringLiteral("lowStockName"))->text(),
                             line->findChild<QLabel*>(QStringLiteral("lowStockPill"))->text());
    return out;
}

bool LowStock::showsEmptyText() const {
    // Asks about visibility relative to the card, so the answer holds even while the card itself
    // is not on screen.
    return m_empty->isVisibleTo(this);
}

SalesTrendChart::SalesTrendChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesTrendChart"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setMinimumHeight(220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Ventas · últimos 7 días"));
}

// The curve is painted and has no child widgets to read out, so the points are also written as
// text, "label: amount" joined by semicolons, for the accessible description.
void SalesTrendChart::setData(std::vector<TrendPoint> points, QString symbol) {
    m_points = std::move(points);
    m_symbol = std::move(symbol);
    QStringList parts;
    for (const TrendPoint& p : m_points)
        parts.append(p.label + QStringLiteral(": ") + formatWholeMoney(p.value, m_symbol));
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    update();
}

// An index outside the points gives an empty string, which includes the -1 that stands for no
// hovered point.
QString SalesTrendChart::tooltipFor(int index) const {
    if (index < 0 || index >= int(m_points.size()))
        return {};
    const TrendPoint& p = m_points[size_t(index)];
    return p.label + QStringLiteral("\nVentas: ") + formatWholeMoney(p.value, m_symbol);
}

// The margins leave 16 at each side, 14 above and 34 below for the labels. At the hinted 520 by
// 240 the area is 488 by 192, with its bottom at 206.
QRectF SalesTrendChart::plotArea() const {
    return QRectF(16, 14, width() - 32, height() - 48);
}

// The index must be in range, as it is not checked here. The scale runs from zero to 12% above the
// largest value, so the peak stays clear of the top edge: with a maximum of 100 at the hinted
// size, 100 lies at about y 34.6 and 50 at about 120.3. Negative values are drawn on the baseline.
QPointF SalesTrendChart::pointPosition(int index) const {
    const QRectF area = plotArea();
    const int n = int(m_points.size());
    double top = 0;
    for (const TrendPoint& p : m_points)
        top = std::max(top, p.value);
    // With no value above zero the scale becomes 1, which avoids a division by zero and puts the
    // points on the baseline.
    top = top <= 0 ? 1 : top * 1.12;
    // A single point goes in the middle, where the formula would divide by zero. With seven points
    // on a 520 wide chart, index 3 falls at 16 + 488 * 3 / 6 = 260.
    const double x = n <= 1 ? area.center().x() : area.left() + area.width() * index / (n - 1);
    const double y = area.bottom() - area.height() * std::max(0.0, m_points[size_t(index)].value) / top;
    return {x, y};
}

void SalesTrendChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    // Faint guide lines instead of an axis.
    p.setPen(QPen(QColor(0xEE, 0xF2, 0xF6), 1, Qt::DashLine));
    for (int i = 0; i <= 3; ++i) {
        const double y = area.top() + area.height() * i / 3.0;
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    const int n = int(m_points.size());
    // The guides are drawn even without data, but the path below needs a first point.
    if (n == 0)
        return;
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(pointPosition(i));

    // A smooth curve through the points (Catmull-Rom turned into cubic Béziers).
    QPainterPath line(pts[0]);
    // Each segment takes its slope from the points on either side of it. At the two ends the
    // missing neighbour is replaced by the end point itself, so the indices stay in range.
    for (int i = 0; i + 1 < n; ++i) {
        const QPointF p0 = pts[size_t(std::max(0, i - 1))];
        const QPointF p1 = pts[size_t(i)];
        const QPointF p2 = pts[size_t(i + 1)];
        const QPointF p3 = pts[size_t(std::min(n - 1, i + 2))];
        QPointF c1 = p1 + (p2 - p0) / 6.0;
        QPointF c2 = p2 - (p3 - p1) / 6.0;
        // Y grows downwards, so the minimum keeps the control points on or above the baseline. A
        // cubic Bézier stays within the hull of its four points, so the curve can't dip below zero
        // beside a day without sales.
        c1.setY(std::min(c1.y(), area.bottom()));
        c2.setY(std::min(c2.y(), area.bottom()));
        line.cubicTo(c1, c2, p2);
    }
    // The fill copies the open curve and closes it along the baseline; the stroke uses the
    // original, so no outline appears down the sides.
    QPainterPath fill = line;
    fill.lineTo(pts.back().x(), area.bottom());
    fill.lineTo(pts.front().x(), area.bottom());
    fill.closeSubpath();
    QLinearGradient gradient(0, area.top(), 0, area.bottom());
    gradient.setColorAt(0, QColor(99, 102, 241, 90));
    gradient.setColorAt(1, QColor(99, 102, 241, 6));
    p.fillPath(fill, gradient);
    p.setPen(QPen(ui::palette::accent, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);

    p.setFont(ui::uiFont(12));
    // Markers come after the curve so their white centres cover it.
    for (int i = 0; i < n; ++i) {
        const bool hot = i == m_hovered;
        p.setPen(QPen(ui::palette::accent, hot ? 3 : 2));
        p.setBrush(Qt::white);
        p.drawEllipse(pts[size_t(i)], hot ? 5.5 : 3.5, hot ? 5.5 : 3.5);
        p.setPen(hot ? ui::palette::ink : ui::palette::muted);
        p.drawText(QRectF(pts[size_t(i)].x() - 30, area.bottom() + 10, 60, 20),
                   Qt::AlignHCenter | Qt::AlignTop, m_points[size_t(i)].label);
    }
}

// Only the horizontal distance counts, so the pointer may be at any height. With points at x 16
// and 97.3, a pointer at 50 picks the first, 34 away against 47.3; on a tie the earlier point
// wins.
void SalesTrendChart::mouseMoveEvent(QMouseEvent* event) {
    int nearest = -1;
    double best = 1e9;
    for (int i = 0; i < int(m_points.size()); ++i) {
        const double d = std::abs(pointPosition(i).x() - event->position().x());
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // Repaints only when another point becomes the nearest, not on every pixel of movement.
    if (nearest != m_hovered) {
        m_hovered = nearest;
        update();
    }
    if (nearest >= 0)
        QToolTip::showText(mapToGlobal(pointPosition(nearest).toPoint() + QPoint(10, -40)),
                           tooltipFor(nearest), this);
}

void SalesTrendChart::leaveEvent(QEvent* event) {
    m_hovered = -1;
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

SalesTrend::SalesTrend(QWidget* parent) : ui::Card(parent) {
    setObjectName(QStringLiteral("salesTrendCard"));
    setAccessibleName(QStringLiteral("Ventas · últimos 7 días"));
    column()->addWidget(cardTitle(QStringLiteral("Ventas · últimos 7 días"), QString(), this));
    auto* body = new QWidget(this);
    // The first page added to a stacked layout becomes the current one, so the card opens on the
    // skeleton.
    m_stack = new QStackedLayout(body);
    m_placeholder = new QWidget(body);
    auto* holder = new QVBoxLayout(m_placeholder);
    holder->setContentsMargins(20, 16, 20, 20);
    holder->addWidget(new ui::Skeleton(m_placeholder, 200));
    m_stack->addWidget(m_placeholder);
    m_chart = new SalesTrendChart(body);
    m_stack->addWidget(m_chart);
    column()->addWidget(body, 1);
}

// Ending the load shows whatever the chart last held.
void SalesTrend::setLoading(bool loading) {
    m_stack->setCurrentWidget(loading ? m_placeholder : static_cast<QWidget*>(m_chart));
}

// The chart gets its points before it is brought to the front, so no setLoading(false) is needed
// afterwards.
void SalesTrend::setData(std::vector<TrendPoint> points, const QString& symbol) {
    m_chart->setData(std::move(points), symbol);
    m_stack->setCurrentWidget(m_chart);
}

} // namespace vdr
