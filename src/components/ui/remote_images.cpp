/*
 * Downloads pictures by address and keeps the decoded pixmaps in a size-limited cache. request()
 * queues an address, pump() starts fetches up to the limit, and fetch() awaits the loader and
 * hands the bytes to finish(), which stores a pixmap or a failure time, emits settled and pumps
 * again. An address stays in m_loading while queued and in flight, which keeps it from being
 * fetched twice at once.
 */
#include "components/ui/remote_images.h"

#include "host/http_service.h"
#include "host/services.h"
#include "lib/runtime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace vdr::ui {

// Through the host's HTTP client, so pictures come only from the ERP origins like every request.
QCoro::Task<QByteArray> RemoteImages::fetchOverHttp(QString url) {
    if (!Runtime::exists())
        throw std::runtime_error("no client");
    host::HttpRequest request;
    request.url = QUrl(url);
    const auto signal = host::makeAbortSignal();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, signal.get(), &host::AbortSignal::abort);
    // The timer lives in the coroutine frame until the body has arrived, so these 20 seconds cover
    // headers and body together.
    deadline.start(20000);
    std::unique_ptr<host::HttpResponse> response =
        co_await Runtime::current().host().http().send(request, signal);
    if (response->status() < 200 || response->status() > 299)
        throw std::runtime_error("picture not found");
    // A value that is not a number reads as 0 and passes; fetch() checks the real size afterwards.
    if (response->header("content-length").toLongLong() > RemoteImages::kMaxBytes)
        throw std::runtime_error("picture too large");
    co_return co_await response->body(signal);
}

RemoteImages::RemoteImages(Loader loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader)), m_pixmaps(24 * 1024) {
    m_clock.start();
}

RemoteImages& RemoteImages::shared() {
    static RemoteImages* images = new RemoteImages(fetchOverHttp, qApp);
    return *images;
}

RemoteImages::State RemoteImages::state(const QString& url) const {
    if (m_pixmaps.contains(url))
        return State::Ready;
    if (m_loading.contains(url))
        return State::Loading;
    if (m_failedAt.contains(url))
        return State::Failed;
    return State::None;
}

QPixmap RemoteImages::pixmap(const QString& url) const {
    const QPixmap* p = m_pixmaps.object(url);
    return p ? *p : QPixmap();
}

void RemoteImages::request(const QString& url) {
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

void RemoteImages::pump() {
    while (m_inFlight < kMaxInFlight && !m_queue.isEmpty()) {
        ++m_inFlight;
        fetch(this, m_queue.takeFirst(), m_loader);
    }
}

// Static and with its arguments by value, because the object may be destroyed while the loader is
// awaited; self is null then and the result is dropped.
QCoro::Task<> RemoteImages::fetch(QPointer<RemoteImages> self, QString url, Loader loader) {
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

void RemoteImages::finish(const QString& url, const QByteArray& bytes, bool ok) {
    --m_inFlight;
    m_loading.remove(url);
    QImage image;
    if (ok) {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // Scaling is set before read(), so a 1000 by 500 picture comes out as 320 by 160.
        if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
            reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull()) {
        m_failedAt.insert(url, m_clock.elapsed());
    } else {
        auto* pm = new QPixmap(QPixmap::fromImage(std::move(image)));
        // Four bytes a pixel: 320 by 160 costs 200 KiB. The minimum of 1 makes tiny pictures count
        // too.
        const int kib = std::max<qint64>(1, qint64(pm->width()) * pm->height() * 4 / 1024);
        m_pixmaps.insert(url, pm, kib);
    }
    Q_EMIT settled(url);
    pump();
}

} // namespace vdr::ui
