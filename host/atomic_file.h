#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace host {

// Writes the whole file through a temporary file and a rename, flushed and synced to disk first,
// so a crash or a full disk leaves the old content, never a truncated file. Creates the folder.
// Answers an error text on failure (the old file is then untouched).
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& content);

} // namespace host
