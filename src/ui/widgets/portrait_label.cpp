#include "ui/widgets/portrait_label.h"

#include <QBrush>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QtGlobal>

namespace kestrova {

PortraitLabel::PortraitLabel(int side, int radius, QWidget* parent)
    : QLabel(parent), _side(side), _radius(radius) {
    setFixedSize(side, side);
}

void PortraitLabel::set_image(const QImage& image) {
    // The same picture again (rows redrawn for another reason) costs nothing; a null image's key is 0.
    if (image.cacheKey() == _image.cacheKey() && devicePixelRatioF() == _ratio) {
        return;
    }
    _image = image;
    _render();
}

bool PortraitLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // The window moved to a screen with another ratio: the pixmap is made anew for it.
    if (event->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        || event->type() == QEvent::DevicePixelRatioChange
#endif
    ) {
        if (devicePixelRatioF() != _ratio) {
            _render();
        }
    }
    return handled;
}

void PortraitLabel::_render() {
    _ratio = devicePixelRatioF();
    if (_image.isNull()) {
        clear();
        return;
    }
    const int device_side = qRound(_side * _ratio);
    const QImage scaled =
        _image.scaled(device_side, device_side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage canvas(device_side, device_side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The picture as the brush of a rounded square rather than drawn through a clip: a clip's edge is
        // not antialiased. The brush's origin centres a picture that is not square.
        painter.setBrushOrigin((device_side - scaled.width()) / 2, (device_side - scaled.height()) / 2);
        painter.setBrush(QBrush(scaled));
        painter.drawRoundedRect(QRectF(0, 0, device_side, device_side), _radius * _ratio, _radius * _ratio);
    }
    QPixmap pixmap = QPixmap::fromImage(canvas);
    pixmap.setDevicePixelRatio(_ratio);
    setPixmap(pixmap);
}

}  // namespace kestrova
