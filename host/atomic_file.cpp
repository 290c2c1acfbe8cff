#include "host/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace host {

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("no se pudo crear la carpeta %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(content) != content.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // QSaveFile flushes to disk before renaming over the old file.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace host
