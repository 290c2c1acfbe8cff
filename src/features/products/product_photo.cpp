#include "features/products/product_photo.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace vdr {

QSize photoTargetSize(QSize original, int longEdge) {
    const int longer = std::max(original.width(), original.height());
    if (longer <= 0)
        return original;
    const double scale = std::min(1.0, double(longEdge) / double(longer));
    return QSize(std::max(1, int(std::lround(original.width() * scale))),
                 std::max(1, int(std::lround(original.height() * scale))));
}

namespace {

QImage decodeScaled(QIODevice& file, int longEdge) {
    QImageReader reader(&file);
    // A phone's portrait photo is stored sideways with an orientation tag.
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        const QSize target = photoTargetSize(original, longEdge);
        if (target != original)
            reader.setScaledSize(target); // JPEG decodes at a fraction of the size directly
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Formats without scaled decoding, or a size the reader could not tell beforehand.
    const QSize target = photoTargetSize(image.size(), longEdge);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

PhotoResult imageToDataUrl(const QString& path, int longEdge) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PhotoError{QStringLiteral("read-failed")};
    QImage decoded = decodeScaled(file, longEdge);
    if (decoded.isNull())
        return PhotoError{QStringLiteral("decode-failed")};
    // A fresh opaque surface: transparent parts of a PNG become white, not black, in the JPEG.
    QImage canvas(decoded.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        return PhotoError{QStringLiteral("no-canvas")};
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, decoded);
    }
    decoded = QImage();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kPhotoJpegQuality);
    if (!writer.write(canvas))
        return PhotoError{QStringLiteral("no-canvas")};
    return PhotoData{QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()),
                     canvas.size()};
}

QCoro::Task<PhotoResult> imageToDataUrlAsync(QString path, int longEdge) {
    QFuture<PhotoResult> job = QtConcurrent::run([path, longEdge] { return imageToDataUrl(path, longEdge); });
    PhotoResult result = co_await job;
    co_return result;
}

} // namespace vdr
