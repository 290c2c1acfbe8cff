#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace host {

// Writes the whole file through a temporary file and a rename, flushed to disk first, so a crash
// mid-write leaves either the old or the new content, never a truncated file. Creates the folder.
// Answers an error text on failure.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& content);

} // namespace host
