/*
 * Sends HTTP requests to a fixed list of origins and hands back an answer once its head is in.
 * send() checks the URL, starts the request, holds each redirect target to the same check and
 * waits for a head or an end; the reply then passes to an HttpResponse, whose body() waits for the
 * rest. Both waits need a running event loop. A broken exchange throws HttpFailure, while an HTTP
 * error status comes back as a normal answer.
 */
#include "host/http_service.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace host {

namespace {

int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

// Errors that mean the exchange itself broke, as opposed to an HTTP status the server chose.
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers connection, proxy and abort errors below 201, where content errors such as 404
    // begin; ProtocolFailure lies further up at 399 and needs its own test.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

// Gives a coroutine one signal to await, whichever reply signal ends the wait; its connections
// vanish with it.
class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done();
};

} // namespace

std::optional<Origin> Origin::parse(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // An https text without a port gets 443 and so equals one that spells out :443; another scheme
    // must name its port or is refused.
    const int port = url.port(defaultPort(scheme));
    if (port < 0)
        return std::nullopt;
    return Origin{scheme, url.host().toLower(), port};
}

bool Origin::matches(const QUrl& url) const {
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    const QString urlScheme = url.scheme().toLower();
    return urlScheme == scheme && url.host().toLower() == host && url.port(defaultPort(urlScheme)) == port;
}

// Takes ownership of a non-null reply. The status is copied, so it stays readable even if the
// reply is destroyed first, for instance along with its manager.
HttpResponse::HttpResponse(QNetworkReply* reply)
    : m_reply(reply), m_status(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) {
}

HttpResponse::~HttpResponse() {
    if (m_reply) {
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

QCoro::Task<QByteArray> HttpResponse::body(AbortSignalPtr signal) {
    if (!m_reply)
        throw HttpFailure("la respuesta ya no existe");
    if (signal && signal->aborted())
        m_reply->abort();
    // A finished reply emits no second finished signal, so waiting for one here would never end.
    if (m_reply->isRunning()) {
        ReplyWaiter waiter;
        QObject::connect(m_reply, &QNetworkReply::finished, &waiter, &ReplyWaiter::done);
        if (signal)
            QObject::connect(signal.get(), &AbortSignal::abortRequested, m_reply, &QNetworkReply::abort);
        co_await qCoro(&waiter, &ReplyWaiter::done);
    }
    if (!m_reply)
        throw HttpFailure("la respuesta ya no existe");
    if (isTransportError(m_reply->error()))
        throw HttpFailure(m_reply->errorString().toStdString());
    // This drains the reply's buffer: a second call to body() would get an empty array.
    co_return m_reply->readAll();
}

HttpService::HttpService(QList<Origin> scope) : m_scope(std::move(scope)) {
    // Bodies are decompressed by Qt itself (gzip, deflate and, where built in, Brotli), as long as
    // we never set Accept-Encoding ourselves.
    m_manager.setAutoDeleteReplies(false);
}

bool HttpService::inScope(const QUrl& url) const {
    for (const Origin& origin : m_scope)
        if (origin.matches(url))
            return true;
    return false;
}

QCoro::Task<std::unique_ptr<HttpResponse>> HttpService::send(HttpRequest request, AbortSignalPtr signal) {
    if (!inScope(request.url))
        throw HttpFailure("URL fuera del ámbito permitido: " + request.url.toDisplayString().toStdString());
    if (signal && signal->aborted())
        throw HttpFailure("solicitud cancelada");

    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    // With this policy Qt holds each redirect until redirectAllowed is emitted, which the handler
    // below does for targets in scope.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (request.noStore) {
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }

    // A POST, PUT or PATCH without a body goes out with an empty one (Content-Length: 0), as
    // browsers send it: without a length a server may wait for a body that never comes.
    std::optional<QByteArray> body = request.body;
    if (!body && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH"))
        body = QByteArray();
    if (body && body->isEmpty())
        req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    QNetworkReply* raw = body ? m_manager.sendCustomRequest(req, request.method, *body)
                              : m_manager.sendCustomRequest(req, request.method);
    // Replies are not deleted automatically, so this guard cleans up on each throw below until
    // release() hands the reply to the HttpResponse.
    auto owned = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>(raw, [](QNetworkReply* r) {
        if (r->isRunning())
            r->abort();
        r->deleteLater();
    });

    // A redirect is followed only inside the scope.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [this, raw](const QUrl& target) {
        if (inScope(target))
            Q_EMIT raw->redirectAllowed();
        else
            raw->abort();
    });

    // Declared after the guard and so destroyed before it: when the guard aborts the reply, no
    // signal can reach a dead waiter.
    ReplyWaiter waiter;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &waiter, [raw, &waiter] {
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        // The head of a redirect that is about to be followed is not the answer.
        if (code >= 300 && code < 400 && raw->hasRawHeader("Location"))
            return;
        Q_EMIT waiter.done();
    });
    QObject::connect(raw, &QNetworkReply::finished, &waiter, &ReplyWaiter::done);
    QMetaObject::Connection abortConnection;
    if (signal)
        abortConnection =
            QObject::connect(signal.get(), &AbortSignal::abortRequested, raw, &QNetworkReply::abort);

    co_await qCoro(&waiter, &ReplyWaiter::done);
    // From here on the signal must not touch the reply; a caller who wants the body read to be
    // abortable passes a signal to body().
    QObject::disconnect(abortConnection);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: a refused redirect may carry a 302, but its abort counts as a
    // transport error and throws. A finished 404 has a content error and is returned.
    if (!status.isValid() || (raw->isFinished() && isTransportError(raw->error())))
        throw HttpFailure(raw->errorString().toStdString());
    co_return std::make_unique<HttpResponse>(owned.release());
}

} // namespace host

#include "http_service.moc"
