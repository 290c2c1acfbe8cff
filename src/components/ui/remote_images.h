#pragma once

// Pictures from the ERP server (products, logos), fetched once per address through the host's
// HTTP client, so only the ERP origins are ever asked and a picture never goes around the
// offline rules of every other request. Shared by the sale screen's tiles and RemoteImage.
// Use: `RemoteImages::shared().request(url); connect(&RemoteImages::shared(), &RemoteImages::settled, ...)`

#include <QByteArray>
#include <QCache>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>

namespace vdr::ui {

// Pictures fetched once per address and shared by every view that shows them. Only what is painted
// asks for its picture; an address that failed is not asked again for a while, so a broken
// picture never turns into a request loop.
class RemoteImages : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>(QString url)>;
    enum class State { None, Loading, Ready, Failed };

    explicit RemoteImages(Loader loader, QObject* parent = nullptr);
    // The program's own, fetching through the ERP client's HTTP scope.
    static RemoteImages& shared();
    // Its loader: a GET through the host's HTTP client (ERP origins only), bounded in time and size.
    static QCoro::Task<QByteArray> fetchOverHttp(QString url);

    State state(const QString& url) const;
    QPixmap pixmap(const QString& url) const;
    // Starts a fetch unless the picture is here, on its way, or failed recently.
    void request(const QString& url);

    static constexpr int kMaxInFlight = 4;
    static constexpr qint64 kRetryAfterMs = 120'000;
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kMaxSide = 320; // pictures are scaled down to this before caching

Q_SIGNALS:
    void settled(const QString& url); // ready or failed

private:
    static QCoro::Task<> fetch(QPointer<RemoteImages> self, QString url, Loader loader);
    void pump();
    void finish(const QString& url, const QByteArray& bytes, bool ok);

    Loader m_loader;
    QCache<QString, QPixmap> m_pixmaps; // cost in KiB
    QHash<QString, qint64> m_failedAt;  // ms on m_clock
    QSet<QString> m_loading;
    QStringList m_queue;
    int m_inFlight = 0;
    QElapsedTimer m_clock;
};

} // namespace vdr::ui
