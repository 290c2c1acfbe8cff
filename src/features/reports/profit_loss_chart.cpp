/*
 * Draws a row of bars from one shared zero line and shows a tooltip for the bar under the mouse.
 * setBars stores the data and no geometry is kept, so painting and hit testing both work it out
 * afresh through plotArea, zeroY and barRect and agree after a resize. Mouse moves pass through
 * barAt into m_hovered, which the next paint uses to darken the bar and its label.
 */
#include "features/reports/profit_loss_chart.h"

#include "components/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

namespace vdr {

namespace {

QColor toneColor(BarTone tone) {
    switch (tone) {
    case BarTone::Amber:
        return ui::palette::warning;
    case BarTone::Grey:
        return ui::palette::faint;
    case BarTone::Red:
        return ui::palette::danger;
    case BarTone::Green:
        break;
    }
    return ui::palette::success;
}

constexpr int kLabelBand = 30;

} // namespace

ProfitLossChart::ProfitLossChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profitLossChart"));
    // Without tracking, Qt sends move events only while a button is held, and plain hovering would
    // show nothing.
    setMouseTracking(true);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Composición"));
}

void ProfitLossChart::setBars(std::vector<ChartBar> bars, QString symbol) {
    // Both members are set before the loop, because tooltipFor reads them and the arguments have
    // been moved from.
    m_bars = std::move(bars);
    m_symbol = std::move(symbol);
    // What a screen reader gives in place of the picture.
    QStringList parts;
    for (int i = 0; i < int(m_bars.size()); ++i)
        parts.append(tooltipFor(i));
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    update();
}

void ProfitLossChart::setDimmed(bool dimmed) {
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

QString ProfitLossChart::tooltipFor(int index) const {
    if (index < 0 || index >= int(m_bars.size()))
        return {};
    return barTooltip(m_bars[size_t(index)], m_symbol);
}

QRectF ProfitLossChart::plotArea() const {
    // At the fixed height of 240 the bars get 240 - 14 - 30 = 196 pixels, from y 14 to y 210, with
    // the labels beneath.
    return QRectF(16, 14, width() - 32, height() - 14 - kLabelBand);
}

double ProfitLossChart::zeroY() const {
    // Starting both ends at 0 keeps the zero line inside the plot. Amounts of 300 and -100 give a
    // span of 400, so zero lies 196 * 300 / 400 = 147 pixels below the top, at y 161. With no
    // bars, or all of them 0, the line is the bottom edge.
    qint64 top = 0, bottom = 0;
    for (const ChartBar& b : m_bars) {
        top = std::max(top, b.whole);
        bottom = std::min(bottom, b.whole);
    }
    const QRectF area = plotArea();
    const double span = double(top - bottom);
    return span <= 0 ? area.bottom() : area.top() + area.height() * double(top) / span;
}

QRectF ProfitLossChart::barRect(int index) const {
    const int n = int(m_bars.size());
    if (index < 0 || index >= n)
        return {};
    // These extremes must match those in zeroY, or the bars would no longer fit the line they
    // start from.
    qint64 top = 0, bottom = 0;
    for (const ChartBar& b : m_bars) {
        top = std::max(top, b.whole);
        bottom = std::min(bottom, b.whole);
    }
    const QRectF area = plotArea();
    const double slot = area.width() / n;
    // Four bars in a width of 520 get slots of 488 / 4 = 122 and are 68.32 wide; wider windows
    // stop at 72.
    const double barWidth = std::min(72.0, slot * 0.56);
    const double x = area.left() + slot * index + (slot - barWidth) / 2;
    const double span = double(top - bottom);
    const double zero = zeroY();
    const double h = span <= 0 ? 0 : area.height() * double(m_bars[size_t(index)].whole) / span;
    // A zero amount still shows as a hairline, so every label has its bar.
    const double shown = std::abs(h) < 2 ? (h < 0 ? -2 : 2) : h;
    // The height is kept positive in both cases: a gain ends at the zero line and a loss starts
    // there.
    return shown >= 0 ? QRectF(x, zero - shown, barWidth, shown) : QRectF(x, zero, barWidth, -shown);
}

int ProfitLossChart::barAt(const QPointF& point) const {
    const QRectF area = plotArea();
    for (int i = 0; i < int(m_bars.size()); ++i) {
        const QRectF bar = barRect(i);
        // The whole column of a bar counts, so a short bar is as easy to hover as a tall one.
        if (point.x() >= bar.left() && point.x() <= bar.right() && point.y() >= area.top() &&
            point.y() <= area.bottom() + kLabelBand)
            return i;
    }
    return -1;
}

void ProfitLossChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dimmed)
        p.setOpacity(0.4);
    const QRectF area = plotArea();
    p.setPen(QPen(ui::palette::border, 1));
    p.drawLine(QPointF(area.left(), zeroY()), QPointF(area.right(), zeroY()));
    p.setFont(ui::uiFont(12));
    for (int i = 0; i < int(m_bars.size()); ++i) {
        const QRectF bar = barRect(i);
        QColor color = toneColor(m_bars[size_t(i)].tone);
        if (i == m_hovered)
            color = color.darker(112);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(bar, 6, 6);
        p.setPen(i == m_hovered ? ui::palette::ink : ui::palette::muted);
        const double slot = area.width() / double(m_bars.size());
        p.drawText(QRectF(area.left() + slot * i, area.bottom() + 8, slot, kLabelBand - 8),
                   Qt::AlignHCenter | Qt::AlignTop, m_bars[size_t(i)].label);
    }
}

void ProfitLossChart::mouseMoveEvent(QMouseEvent* event) {
    const int bar = barAt(event->position());
    if (bar != m_hovered) {
        m_hovered = bar;
        update();
    }
    if (bar >= 0)
        QToolTip::showText(event->globalPosition().toPoint() + QPoint(12, -32), tooltipFor(bar), this);
    else
        QToolTip::hideText();
}

void ProfitLossChart::leaveEvent(QEvent* event) {
    m_hovered = -1;
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

} // namespace vdr
