#include "host/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace host {

namespace {

// QSaveFile::commit() syncs too but ignores the answer; a disk that fills up late (delayed
// allocation, network drives) only says so here. Windows refuses the write itself, which flush()
// has already seen.
bool syncToDisk(QSaveFile& file) {
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    return true;
#else
    int result;
    do
        result = ::fsync(file.handle());
    while (result != 0 && errno == EINTR);
    return result == 0;
#endif
}

} // namespace

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("no se pudo crear la carpeta %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A small write only fills Qt's buffer; the disk refuses it when the buffer is flushed, and
    // commit() does not see that failure: it would rename a short file over the old one and answer
    // true. So flush and sync here, and keep the old file on any failure.
    QString error;
    if (file.write(content) != content.size() || !file.flush())
        error = file.errorString();
    else if (!syncToDisk(file))
        error = qt_error_string(errno);
    else if (file.error() != QFileDevice::NoError)
        error = file.errorString();
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace host
