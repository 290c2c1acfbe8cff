#pragma once

#include "host/abort_signal.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkReply;

namespace host {

// An origin of the HTTP scope: scheme, host and port must all match.
struct Origin {
    QString scheme;
    QString host;
    int port = -1;

    static std::optional<Origin> parse(const QString& origin);
    bool matches(const QUrl& url) const;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    bool noStore = false;
};

// No answer was obtained: refused by the scope, connection or name failure, TLS failure, abort.
class HttpFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer whose head has arrived; the body is read afterwards.
class HttpResponse {
public:
    explicit HttpResponse(QNetworkReply* reply);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int status() const { return m_status; }
    QByteArray header(const QByteArray& name) const;
    // The whole body; throws HttpFailure when the connection breaks while reading it or the
    // signal aborts the read.
    QCoro::Task<QByteArray> body(AbortSignalPtr signal = {});

private:
    QPointer<QNetworkReply> m_reply;
    int m_status = 0;
};

// The HTTP client of the host. Only URLs under the configured origins are sent; everything else,
// including a redirect out of them, fails before any traffic. TLS errors are never ignored.
class HttpService {
public:
    explicit HttpService(QList<Origin> scope);

    bool inScope(const QUrl& url) const;
    const QList<Origin>& scope() const { return m_scope; }

    // Resolves once the response head has arrived. An abort of the signal before that fails the
    // request; afterwards it has no effect.
    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request, AbortSignalPtr signal = {});

    QNetworkAccessManager& manager() { return m_manager; }

private:
    QList<Origin> m_scope;
    QNetworkAccessManager m_manager;
};

} // namespace host
