/*
 * Lets one process at a time own a data folder. The lock file alone decides who owns it; the local
 * socket, named after the folder, only carries the wish to bring the window forward. acquire()
 * either takes the lock and starts listening, or contacts the owner and returns false.
 */
#include "host/instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace host {

namespace {
QString socketNameFor(const QString& dataDir) {
    // Hashing the absolute path gives both copies the same short name, even if one was started
    // with a relative path.
    const QByteArray digest =
        QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("vandoria-") + QString::fromLatin1(digest.left(24));
}
} // namespace

InstanceLock::InstanceLock(const QString& dataDir, QObject* parent)
    : QObject(parent), m_dataDir(dataDir), m_socketName(socketNameFor(dataDir)),
      m_lock(QDir(dataDir).filePath(QStringLiteral("vandoria.lock"))) {
    m_lock.setStaleLockTime(0); // a lock left by a crashed copy is detected by its dead pid
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    QDir().mkpath(m_dataDir);
    m_failure.clear();
    if (!m_lock.tryLock(100)) {
        // Any other error means the lock file could not be used at all, so there is no owner to
        // contact.
        if (m_lock.error() != QLockFile::LockFailedError) {
            m_failure =
                QStringLiteral("Vandoria no puede usar su carpeta de datos (%1). Revisa que exista y que se "
                               "pueda escribir en ella, y vuelve a abrir el programa.")
                    .arg(QDir::toNativeSeparators(QDir(m_dataDir).absolutePath()));
            return false;
        }
        QLocalSocket socket;
        socket.connectToServer(m_socketName);
        const bool handedOver = socket.waitForConnected(1000) && socket.write("activate\n") > 0 &&
                                socket.waitForBytesWritten(1000);
        if (!handedOver)
            m_failure =
                QStringLiteral("Vandoria ya está abierto o terminando de abrirse en este equipo. Espera un "
                               "momento y vuelve a intentarlo.");
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears a socket left by a crash, which could block listen(). Only the lock's holder gets
    // here, so no live owner loses its socket.
    QLocalServer::removeServer(m_socketName);
    if (m_server->listen(m_socketName)) {
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            // The connection itself is the request; the text sent is not read.
            while (QLocalSocket* peer = m_server->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                Q_EMIT activated();
            }
        });
    }
    return true;
}

} // namespace host
