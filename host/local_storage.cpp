#include "host/local_storage.h"

#include "host/atomic_file.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QUrl>
#include <stdexcept>

namespace host {

namespace {
QMutex g_errorLock;
}

LocalStorage::LocalStorage(QString folder)
    : m_folder(std::move(folder)), m_writeError(std::make_shared<QString>()) {
}

LocalStorage::~LocalStorage() {
    m_io.waitForIdle();
}

QString LocalStorage::fileFor(const QString& key) const {
    // Percent-encoding keeps any key a single, safe file name.
    const QByteArray encoded = QUrl::toPercentEncoding(key, QByteArray("-_"));
    return QDir(m_folder).filePath(QString::fromLatin1(encoded));
}

std::optional<QString> LocalStorage::getItem(const QString& key) {
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    // First read of this key in the run: nothing of ours is pending for it, the file is current.
    std::optional<QString> value;
    QFile file(fileFor(key));
    if (file.open(QIODevice::ReadOnly))
        value = QString::fromUtf8(file.readAll());
    m_cache.insert(key, value);
    return value;
}

void LocalStorage::setItem(const QString& key, const QString& value) {
    m_cache.insert(key, value);
    const QString path = fileFor(key);
    m_io.run([path, bytes = value.toUtf8(), error = m_writeError] {
        if (auto failure = writeFileAtomically(path, bytes)) {
            QMutexLocker lock(&g_errorLock);
            if (error->isEmpty())
                *error = *failure;
        }
    });
}

void LocalStorage::removeItem(const QString& key) {
    m_cache.insert(key, std::nullopt);
    const QString path = fileFor(key);
    m_io.run([path, error = m_writeError] {
        if (QFile::exists(path) && !QFile::remove(path)) {
            QMutexLocker lock(&g_errorLock);
            if (error->isEmpty())
                *error = QStringLiteral("no se pudo borrar %1").arg(path);
        }
    });
}

QCoro::Task<> LocalStorage::flush() {
    QFuture<void> barrier = m_io.run([] {});
    co_await barrier;
    QString error;
    {
        QMutexLocker lock(&g_errorLock);
        std::swap(error, *m_writeError);
    }
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

} // namespace host
