#pragma once

#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

class QScreen;

namespace kestrova {

// What the window needs to know of the desktop to stand on it: where the client's window is, and how much
// of a screen is left to windows. The system answers both; a test answers for a desktop it describes.
struct Desktop {
    // The centre of the client's window, in the system's own (device) pixels; absent when it is not found.
    std::function<std::optional<QPoint>()> client_window_centre;
    // The part of `screen` left to windows (what the taskbar leaves), in Qt's logical pixels.
    std::function<QRect(const QScreen& screen)> available_area;

    // The desktop as the system reports it.
    static Desktop system();
};

// The screen that holds `point`, given in device pixels; null when none does. Each screen's logical
// geometry starts where its device pixels start, and is its device size divided by its scale.
QScreen* screen_at_device_point(QPoint point);

}  // namespace kestrova
