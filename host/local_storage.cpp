#include "host/local_storage.h"

#include "host/atomic_file.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QUrl>
#include <functional>

namespace host {

namespace {

LocalStorage::Outcome submit(SerialExecutor& io, std::function<std::optional<QString>()> write) {
    // The answer comes through a promise rather than the pool's own future: waiting on that one
    // may run the job on the waiting thread, out of its turn.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    LocalStorage::Outcome outcome = promise->future();
    promise->start();
    io.run([promise, write = std::move(write)] {
        promise->addResult(write());
        promise->finish();
    });
    return outcome;
}

} // namespace

LocalStorage::LocalStorage(QString folder) : m_folder(std::move(folder)) {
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

LocalStorage::Outcome LocalStorage::setItem(const QString& key, const QString& value) {
    m_cache.insert(key, value);
    return submit(m_io,
                  [path = fileFor(key), bytes = value.toUtf8()] { return writeFileAtomically(path, bytes); });
}

LocalStorage::Outcome LocalStorage::removeItem(const QString& key) {
    m_cache.insert(key, std::nullopt);
    return submit(m_io, [path = fileFor(key)]() -> std::optional<QString> {
        if (QFile::exists(path) && !QFile::remove(path))
            return QStringLiteral("no se pudo borrar %1").arg(path);
        return std::nullopt;
    });
}

QCoro::Task<> LocalStorage::settled() {
    QFuture<void> barrier = m_io.run([] {});
    co_await barrier;
}

} // namespace host
