/*
 * Runs a private X server as a child process and acts on its windows through a plain Xlib
 * connection. The constructor starts the server, learns its display number from its output, and
 * connects; the other methods rely on that connection or on the display name. A test typically
 * finds a window by title and passes the returned id or geometry on to close it, click into it or
 * check its colours. Requests that change something end with XSync, so the server has processed
 * them when the method returns.
 */
#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova::testing {

using namespace std::chrono_literals;

struct VirtualDisplay::Connection {
    ::Display* display = nullptr;
    // The display is still null when the constructor throws before or during connecting, and
    // XCloseDisplay must not be given null.
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

namespace {

// A property of `window` as text, when it is there.
std::optional<std::string> text_property(::Display* display, ::Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 16384 bytes of the property are read.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format, &count,
                           &remaining, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    // Xlib can succeed and still hand back a property of another type. Such data is not taken as
    // text, but it still has to be freed below.
    if (actual_type == type && format == 8) {
        text = std::string(reinterpret_cast<const char*>(data), count);
    }
    XFree(data);
    return text;
}

// Windows come and go while the tests look at them: one may vanish between the listing and the look at
// it. Xlib's own handler ends the whole process on that error; here the call that met it just fails.
int ignore_x_error(::Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) : _connection(std::make_unique<Connection>()) {
    ChildProcess::Options options;
    options.capture_stdout = true;
    // -displayfd: Xvfb chooses a free display itself and prints its number once it takes connections.
    _server = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                 "tcp"},
        options);
    // Reading the line is also the wait for readiness: connecting earlier could meet a server that
    // is not listening yet. A line of "93" makes the name ":93".
    const std::optional<std::string> number = _server->read_line(20s);
    if (!number || number->empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    _name = ":" + *number;
    // The handler belongs to the whole process, not to this connection, and stays installed after
    // this object is gone.
    XSetErrorHandler(ignore_x_error);
    _connection->display = XOpenDisplay(_name.c_str());
    if (_connection->display == nullptr) {
        throw std::runtime_error("cannot connect to the virtual display " + _name);
    }
}

VirtualDisplay::~VirtualDisplay() {
    // The connection closes while its server is still alive; Xlib treats a lost server as fatal
    // and would end the test process.
    _connection.reset();
    _server.reset();  // ends Xvfb
}

std::string VirtualDisplay::title(unsigned long window) {
    ::Display* display = _connection->display;
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The UTF-8 title is preferred. The older WM_NAME is read only when that is absent, and only
    // if its type is STRING.
    if (auto name = text_property(display, window, net_name, utf8)) {
        return *name;
    }
    return text_property(display, window, XA_WM_NAME, XA_STRING).value_or("");
}

std::optional<VirtualDisplay::Window> VirtualDisplay::find_window(std::string_view wanted) {
    ::Display* display = _connection->display;
    const ::Window root = DefaultRootWindow(display);
    ::Window root_return = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, bottom of the stack first, so among several
    // matching windows the lowest one is returned.
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        // A window that vanished since the listing makes this call return 0 and is skipped.
        // Unmapped windows are passed over even when their title matches.
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable || title(children[i]).find(wanted) == std::string::npos) {
            continue;
        }
        // For a child of the root, x and y are already screen coordinates, so the geometry can
        // serve click and shows_colour directly.
        found = Window{children[i], {attributes.x, attributes.y, attributes.width, attributes.height}};
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

void VirtualDisplay::click(int x, int y) {
    ::Display* display = _connection->display;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Without this the motion could still sit in Xlib's buffer during the sleep and reach the
    // server together with the press.
    XSync(display, False);
    std::this_thread::sleep_for(50ms);  // let the pointer's arrival be seen before the press
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void VirtualDisplay::request_close(unsigned long window) {
    ::Display* display = _connection->display;
    XEvent event{};
    // Nothing is forced: the window's own program gets this message and decides how to close, so
    // the window may still exist when this returns.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

bool VirtualDisplay::shows_colour(const Geometry& area, unsigned long rgb, int tolerance) {
    ::Display* display = _connection->display;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // An area reaching beyond the screen is an X error, which the installed handler ignores, so it
    // ends here as false.
    if (image == nullptr) {
        return false;
    }
    // Moves a channel down to bit 0 using the mask's trailing zeros: pixel 0x123456 with mask
    // 0xFF00 shifts by 8 and gives 0x34. An empty mask gives 0.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((pixel >> shift) & mask);
    };
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    bool found = false;
    for (int y = 0; y < area.height && !found; ++y) {
        for (int x = 0; x < area.width && !found; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // All three channels must be near in the same pixel. With tolerance 8, a wanted red of
            // 0x4E (78) accepts 70 to 86.
            found = near(channel(pixel, image->red_mask), static_cast<int>((rgb >> 16) & 0xFF)) &&
                    near(channel(pixel, image->green_mask), static_cast<int>((rgb >> 8) & 0xFF)) &&
                    near(channel(pixel, image->blue_mask), static_cast<int>(rgb & 0xFF));
        }
    }
    XDestroyImage(image);
    return found;
}

bool VirtualDisplay::screenshot(const std::string& png_path) {
    ChildProcess::Options options;
    // The tool is a separate client that finds its server through DISPLAY, so it needs this
    // display's name rather than the one the test was started with.
    options.environment = {"DISPLAY=" + _name};
    ChildProcess import("/usr/bin/import", {"-window", "root", png_path}, options);
    const std::optional<int> status = import.wait(30s);
    // No status after 30 seconds counts as failure, as does any status other than 0.
    return status && *status == 0;
}

}  // namespace kestrova::testing
