/*
 * Keeps a push button's text, icon, enabled state and accessible description in step with its
 * label, its styling, the owner's enabled flag and the loading flag. Setters store their value,
 * then call refresh(), or refreshIcon() when the text and enabled state cannot change. While
 * loading, a timer advances m_frame and redraws the spinner as the button's icon, and event()
 * drops presses and keys.
 */
#include "components/ui/button.h"

#include "components/ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace vdr::ui {

namespace {

int iconSizeFor(const QString& size) {
    return size == QLatin1String("sm") ? 15 : size == QLatin1String("lg") ? 20 : 17;
}

QIcon spinnerFrame(int frame, const QColor& color, int px) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels (17 px at ratio 2 gives 34x34), while the painting
    // below stays in logical units.
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = color;
    track.setAlphaF(0.3);
    const QRectF r(2, 2, px - 4, px - 4);
    p.setPen(QPen(track, 2));
    p.drawEllipse(r);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, from three o'clock and counterclockwise, so the
    // minus sign turns the spinner clockwise. Frame 3 starts at -90 degrees, six o'clock; the arc
    // spans 100 degrees.
    p.drawArc(r, -frame * 30 * 16, 100 * 16);
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // A loading button is disabled, and without its own pixmap for that mode Qt would show a
    // greyed spinner.
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

} // namespace

Button::Button(const QString& label, QWidget* parent)
    : Button(label, QStringLiteral("primary"), QStringLiteral("md"), parent) {
}

Button::Button(const QString& label, const QString& variant, const QString& size, QWidget* parent)
    : QPushButton(parent), m_variant(variant), m_size(size) {
    setProperty("variant", m_variant);
    setProperty("btnSize", m_size);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    m_spin.setInterval(70);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Twelve frames of 30 degrees close the circle, so the wrap from 11 to 0 shows no jump; at
        // 70 ms each, a turn takes 840 ms.
        m_frame = (m_frame + 1) % 12;
        refreshIcon();
    });
    setLabel(label);
}

void Button::setVariant(const QString& variant) {
    m_variant = variant;
    setProperty("variant", variant);
    // Style sheet rules that select on a property are not evaluated again when it changes, so the
    // button must be repolished.
    repolish(this);
    refreshIcon();
}

void Button::setSize(const QString& size) {
    m_size = size;
    setProperty("btnSize", size);
    repolish(this);
    refreshIcon();
}

void Button::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(label);
    refresh();
}

void Button::setIconName(const QString& name) {
    m_iconName = name;
    refreshIcon();
}

void Button::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading)
        m_spin.start();
    else
        m_spin.stop();
    refresh();
}

void Button::setSpinnerReplacesLabel(bool replaces) {
    m_spinnerReplacesLabel = replaces;
    refresh();
}

void Button::setEnabled(bool enabled) {
    m_ownerDisabled = !enabled;
    refresh();
}

bool Button::event(QEvent* event) {
    // A loading button ignores the pointer and the keyboard even if something enabled it.
    if (m_loading) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void Button::refresh() {
    // The base version is called because Button::setEnabled would overwrite the owner's flag and
    // recurse into refresh().
    QPushButton::setEnabled(!m_ownerDisabled && !m_loading);
    setText(m_loading && m_spinnerReplacesLabel ? QString() : m_label);
    setAccessibleDescription(m_loading ? QStringLiteral("Cargando") : QString());
    refreshIcon();
}

QColor Button::contentColor() const {
    if (m_variant == QLatin1String("ghost"))
        return palette::inkSoft;
    if (m_variant == QLatin1String("outline"))
        return palette::ink;
    if (m_variant == QLatin1String("link"))
        return palette::accent;
    return Qt::white;
}

void Button::refreshIcon() {
    const int px = iconSizeFor(m_size);
    QColor color = contentColor();
    if (!isEnabled() && (m_variant == QLatin1String("ghost") || m_variant == QLatin1String("outline")))
        color.setAlphaF(0.5);
    if (m_loading)
        setIcon(spinnerFrame(m_frame, color, px));
    else if (!m_iconName.isEmpty())
        setIcon(ui::icon(m_iconName, color, px));
    else
        setIcon(QIcon());
    setIconSize(QSize(px, px));
}

void Button::changeEvent(QEvent* event) {
    // Also reached when an ancestor is enabled or disabled, which does not pass through refresh();
    // the cursor and the faded icon colour follow here.
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        refreshIcon();
    }
    QPushButton::changeEvent(event);
}

} // namespace vdr::ui
