#pragma once

// A product photo as it is uploaded: shrunk so its longer side is at most 1024 pixels (never
// enlarged) and re-encoded as JPEG at quality 82, as a base-64 data URL sent inline with the
// product. Large camera pictures are decoded already scaled where the format allows it, so a
// 12-megapixel photo never sits in memory at full size.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <variant>

namespace vdr {

inline constexpr int kPhotoLongEdge = 1024;
inline constexpr int kPhotoJpegQuality = 82;

// Why a photo could not be prepared: "read-failed" (the file could not be read), "decode-failed"
// (not a picture this program can decode) or "no-canvas" (no memory to draw it at its new size).
struct PhotoError {
    QString code;
};

struct PhotoData {
    QString dataUrl; // "data:image/jpeg;base64,…"
    QSize size;      // of the encoded picture
};

using PhotoResult = std::variant<PhotoData, PhotoError>;

// The size a picture of `original` size is encoded at: scaled by min(1, longEdge / longer side),
// each side rounded to whole pixels.
QSize photoTargetSize(QSize original, int longEdge = kPhotoLongEdge);

// Runs on the calling thread; safe on a worker thread (no widget, no pixmap).
PhotoResult imageToDataUrl(const QString& path, int longEdge = kPhotoLongEdge);
// The same on a worker thread, so the dialog stays responsive while a large photo is decoded.
QCoro::Task<PhotoResult> imageToDataUrlAsync(QString path, int longEdge = kPhotoLongEdge);

} // namespace vdr
