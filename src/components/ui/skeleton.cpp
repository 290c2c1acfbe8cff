/*
 * Paints a rounded grey block with a light band whose position follows a looping animation from 0
 * to 1. The animation runs only between show and hide, so a hidden block asks for no repaints;
 * with animations off it is not started.
 */
#include "components/ui/skeleton.h"

#include "components/ui/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vdr::ui {

Skeleton::Skeleton(QWidget* parent, int height, int width) : QWidget(parent) {
    setFixedHeight(height);
    if (width > 0)
        setFixedWidth(width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Cargando"));
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(kSweepMs);
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

void Skeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (animationsEnabled())
        m_sweep.start();
}

void Skeleton::hideEvent(QHideEvent* event) {
    m_sweep.stop();
    QWidget::hideEvent(event);
}

void Skeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half the height caps the radius: a 10 px block gets 5, one of 16 px or more gets 8.
    const qreal radius = qMin<qreal>(8, height() / 2.0);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, QColor(0xE9, 0xED, 0xF3));
    // The band is as wide as the block and travels from fully left to fully right.
    const qreal w = width();
    // For a 200 px block x runs from -200 through 0 to 200, so the band is out of sight at both
    // ends and the loop restarts without a jump.
    const qreal x = -w + m_phase * 2 * w;
    QLinearGradient band(x, 0, x + w, 0);
    band.setColorAt(0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 150));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    p.setClipPath(shape);
    p.fillRect(QRectF(x, 0, w, height()), band);
}

} // namespace vdr::ui
