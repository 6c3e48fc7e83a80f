#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"

namespace kestrova::testing {

// A virtual X display (Xvfb) of the test's own, and what a test needs to use a window on it as a person
// would: find it by its title, click into it, and close it the way a window manager's close button does.
class VirtualDisplay {
  public:
    // Starts Xvfb on a free display number and waits until it takes connections.
    VirtualDisplay(int width = 1024, int height = 768);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name for DISPLAY, e.g. ":93".
    const std::string& name() const { return _name; }

    // A window's place on the screen.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The visible top-level window whose title contains `title` (UTF-8), and where it is.
    struct Window {
        unsigned long id = 0;
        Geometry geometry;
    };
    std::optional<Window> find_window(std::string_view title);
    // The title of a window (UTF-8), or empty.
    std::string title(unsigned long window);

    // A left click at a point of the screen, through the XTEST extension as real input.
    void click(int x, int y);
    // Sends WM_DELETE_WINDOW, as a window manager does when its close button is clicked.
    void request_close(unsigned long window);
    // Writes the whole screen to a PNG file (ImageMagick's import).
    bool screenshot(const std::string& png_path);
    // Whether a pixel within `area` of the screen has the colour `rgb` (0xRRGGBB), give or take `tolerance`
    // in each channel.
    bool shows_colour(const Geometry& area, unsigned long rgb, int tolerance = 8);

  private:
    struct Connection;

    std::string _name;
    std::unique_ptr<ChildProcess> _server;
    std::unique_ptr<Connection> _connection;
};

}  // namespace kestrova::testing
