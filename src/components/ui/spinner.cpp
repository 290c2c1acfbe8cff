/*
 * Draws a quarter arc over a faint ring and turns it with a timer that runs only between show and
 * hide.
 */
#include "components/ui/spinner.h"

#include "components/ui/theme.h"

#include <QPainter>

namespace vdr::ui {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Cargando"));
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 60 ticks of 16 ms make a full turn, about 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (animationsEnabled())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, m_size / 10.0);
    // Half of the stroke falls outside the outline, so the inset keeps it from being cut off.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = palette::accent;
    track.setAlphaF(0.15);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(palette::accent, w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise; the minus makes it turn clockwise.
    p.drawArc(r, -m_angle * 16, 90 * 16);
}

} // namespace vdr::ui
