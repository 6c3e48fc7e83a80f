/*
 * Reads the client window's centre and a screen's free area from the running system, and finds
 * which Qt screen holds a device-pixel point.
 */
#include "ui/desktop.h"

#include <QGuiApplication>
#include <QScreen>

#include "os/client_window.h"

namespace kestrova {

Desktop Desktop::system() {
    return {
        .client_window_centre = []() -> std::optional<QPoint> {
            if (const std::optional<DevicePoint> centre = find_client_window_centre()) {
                return QPoint(centre->x, centre->y);
            }
            return std::nullopt;
        },
        .available_area = [](const QScreen& screen) { return screen.availableGeometry(); },
    };
}

QScreen* screen_at_device_point(QPoint point) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        // Only the size is scaled, rounded to whole pixels: 1280x720 logical at (1920, 0) with
        // scale 1.5 covers device x 1920 to 3839.
        const QRect device(logical.topLeft(), logical.size() * screen->devicePixelRatio());
        if (device.contains(point)) {
            return screen;
        }
    }
    return nullptr;
}

}  // namespace kestrova
