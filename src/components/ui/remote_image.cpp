/*
 * Draws one picture in a rounded box. The first paint with an address asks RemoteImages for it,
 * the settled signal causes a repaint, and that paint finds the pixmap or falls back to a
 * placeholder icon. The widget keeps only the trimmed address and a guarded pointer, so it returns
 * to the placeholder if the cache is destroyed first.
 */
#include "components/ui/remote_image.h"

#include "components/ui/remote_images.h"
#include "components/ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vdr::ui {

RemoteImage::RemoteImage(const QString& url, const QString& name, QWidget* parent, RemoteImages* images)
    : QWidget(parent), m_url(url.trimmed()), m_images(images ? images : &RemoteImages::shared()) {
    setAccessibleName(name);
    setMinimumSize(32, 32);
    connect(m_images, &RemoteImages::settled, this, [this](const QString& settled) {
        // The cache is shared and signals for other widgets' addresses too.
        if (settled == m_url)
            update();
    });
}

RemoteImages& RemoteImage::images() const {
    return *m_images;
}

void RemoteImage::setUrl(const QString& url) {
    if (url.trimmed() == m_url)
        return;
    m_url = url.trimmed();
    // Without this reset the next paint would not ask for the new address.
    m_requested = false;
    update();
}

bool RemoteImage::hasPicture() const {
    return m_images && !m_url.isEmpty() && images().state(m_url) == RemoteImages::State::Ready;
}

void RemoteImage::paintEvent(QPaintEvent*) {
    // Asked for only once it is on screen: a long list of pictures costs what is seen.
    if (!m_requested && m_images && !m_url.isEmpty()) {
        m_requested = true;
        images().request(m_url);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), palette::surfaceMuted);
    const QPixmap picture = hasPicture() ? images().pixmap(m_url) : QPixmap();
    if (picture.isNull()) {
        // A third of the shorter side, but at least 16: a 96 by 60 widget gets a 20 px sign.
        const int side = std::max(16, std::min(width(), height()) / 3);
        const QPixmap sign = icon(QStringLiteral("image"), palette::faint, side).pixmap(side, side);
        painter.drawPixmap(
            QRect(QPoint(0, 0), QSize(side, side)).translated(rect().center() - QPoint(side / 2, side / 2)),
            sign);
        return;
    }
    const QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.drawPixmap(target, picture);
}

} // namespace vdr::ui
