/*
 * Accepts loopback connections and turns their bytes into requests, all on the thread's event
 * loop, so a test must let events run to get an answer. Bytes gather in a buffer per socket until
 * a request is complete; it is then recorded, handed to the script and answered at once or after a
 * delay. A connection stays open for further requests unless the reply or the client ends it.
 */
#include "support/scripted_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace vdr::test {

ScriptedServer::ScriptedServer(Script script) : m_script(std::move(script)) {
    // Port 0 lets the system pick a free port, which origin() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

ScriptedServer::~ScriptedServer() {
    // Open sockets die with m_server, after the members their handlers use; cut the handlers first.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        disconnect(socket, nullptr, this, nullptr);
    m_server.close();
}

QString ScriptedServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ScriptedServer::onReadable(QTcpSocket* socket) {
    // This reference is good only while the socket has its entry in m_buffers, which the
    // disconnected handler removes.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may hold several requests or only part of one. Whatever is incomplete stays in the
    // buffer until the next readyRead.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A request without Content-Length counts as having no body.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line that ends the head. With the head ending at 80 and a length of
        // 20, nothing is handled until 104 bytes are there.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        // Recorded before answering, so requests that are delayed, dropped or stalled show up in
        // requests() too.
        m_requests.push_back(request);
        answer(socket, request);
        // Answering may close the socket, which drops its buffer.
        if (!m_buffers.contains(socket))
            return;
    }
}

void ScriptedServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
    // The script is asked when the request arrives, not when the delay ends, so a later
    // setScript() does not alter a reply already waiting.
    const ScriptedReply reply = m_script ? m_script(request) : ScriptedReply{404, {}};
    // The client may hang up during the delay; the guard then turns null and nothing is sent.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, reply] {
        if (!guard)
            return;
        if (reply.closeWithoutAnswer) {
            guard->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        if (!reply.contentType.isEmpty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        // The head has already promised the full size: for a body of 10 bytes it says 10 and 5
        // follow, so the client can tell that the body is cut short.
        if (reply.dropMidBody || reply.stallBody) {
            guard->write(head + reply.body.left(reply.body.size() / 2));
            guard->flush();
            if (reply.dropMidBody)
                guard->disconnectFromHost();
            return;
        }
        guard->write(head + reply.body);
    };
    // With the server as context object, a pending reply is cancelled if the server is destroyed
    // first.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

} // namespace vdr::test
