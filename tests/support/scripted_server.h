#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <vector>

class QTcpSocket;

namespace vdr::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // wait before sending the head
    bool closeWithoutAnswer = false;
    bool dropMidBody = false; // send the head and half the body, then close
    bool stallBody = false;   // send the head and half the body, then nothing more (kept open)

    static ScriptedReply json(int status, QByteArray body) { return {status, std::move(body)}; }
};

// A loopback HTTP/1.1 server on the test's own event loop, answering each request with what the
// test's script says, so every status, body, delay and broken connection can be produced.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    using Script = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedServer(Script script = {});
    ~ScriptedServer() override;

    void setScript(Script script) { m_script = std::move(script); }
    QString origin() const; // http://127.0.0.1:PORT
    quint16 port() const { return m_server.serverPort(); }
    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer m_server;
    Script m_script;
    std::vector<RecordedRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace vdr::test
