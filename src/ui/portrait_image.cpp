#include "ui/portrait_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace kestrova {

QImage decode_portrait(const Portrait& portrait) {
    if (portrait.png.size() > Portrait::kMostBytes) {
        return {};
    }
    QByteArray bytes =
        QByteArray::fromRawData(portrait.png.data(), static_cast<qsizetype>(portrait.png.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The size comes from the header: a picture too large is refused before anything is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > Portrait::kMostSide || size.height() > Portrait::kMostSide) {
        return {};
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

}  // namespace kestrova
