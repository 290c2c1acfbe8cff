/*
 * Plays an entrance by hanging a temporary graphics effect on the widget and driving its progress
 * from 0 to 1 with an animation. The effect redraws the widget's picture faded and shifted, so
 * geometry never changes. Both objects are children of the widget and go with it if it is
 * destroyed midway.
 */
#include "components/ui/motion.h"

#include "components/ui/theme.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

namespace vdr::ui {

namespace {

// Paints its widget faded and shifted down, without touching the layout.
class FadeRiseEffect : public QGraphicsEffect {
public:
    FadeRiseEffect(int rise, double fromOpacity, QObject* parent)
        : QGraphicsEffect(parent), m_rise(rise), m_fromOpacity(fromOpacity) {}
    void setProgress(qreal p) {
        m_progress = p;
        update();
    }
    // Room for the shift is added below; without it the lowered picture would be clipped.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, m_rise); }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        // From 0.4 at half progress this gives 0.4 + 0.6 * 0.5 = 0.7, multiplied into the opacity
        // already on the painter.
        painter->setOpacity(painter->opacity() * (m_fromOpacity + (1 - m_fromOpacity) * m_progress));
        painter->drawPixmap(offset + QPointF(0, m_rise * (1 - m_progress)), pixmap);
        painter->restore();
    }

private:
    int m_rise;
    qreal m_fromOpacity;
    qreal m_progress = 0;
};

} // namespace

void fadeRiseIn(QWidget* widget, int rise, int ms, int delayMs, double fromOpacity) {
    if (!animationsEnabled() || ms <= 0)
        return;
    auto* effect = new FadeRiseEffect(rise, std::clamp(fromOpacity, 0.0, 1.0), widget);
    // The widget owns the effect and deletes any earlier one, so a second call can destroy the
    // effect a running animation still refers to; the guard below covers that.
    widget->setGraphicsEffect(effect);
    auto* anim = new QVariantAnimation(widget);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QGraphicsEffect> guard(effect);
    QObject::connect(anim, &QVariantAnimation::valueChanged, widget, [guard, effect](const QVariant& v) {
        if (guard)
            effect->setProgress(v.toReal());
    });
    QObject::connect(anim, &QVariantAnimation::finished, widget, [widget, guard] {
        // An effect costs an off-screen pass on every paint; drop it once the entrance is over.
        if (guard && widget->graphicsEffect() == guard)
            widget->setGraphicsEffect(nullptr);
    });
    // With the animation as context, the timer is dropped if the widget goes during the delay.
    // Until the start the effect stays at progress 0, so the widget already shows faded and
    // lowered.
    QTimer::singleShot(delayMs, anim, [anim] { anim->start(QAbstractAnimation::DeleteWhenStopped); });
}

} // namespace vdr::ui
