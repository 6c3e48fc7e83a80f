/*
 * Each object opens its own connection, so the X server sees separate clients even within one test
 * process. Key events faked by TestKeyboard go through the server's normal dispatch: a matching
 * passive grab such as KeyHolder's takes the press, otherwise it goes to the focused window, where
 * KeyboardWindow counts it when asked. The window and the grab are requested before their
 * constructors return, as both end with a round trip.
 */
#include "x_clients.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>
#include <stdexcept>

namespace kestrova::testing {
namespace {

::Display* open(const std::string& display) {
    ::Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open X display " + display);
    }
    return connection;
}

// The keysyms XK_0 to XK_9 are consecutive, so digit 3 gives XK_3; `digit` must be 0 to 9.
KeyCode digit_code(::Display* display, int digit) {
    return XKeysymToKeycode(display, static_cast<KeySym>(XK_0 + digit));
}

}  // namespace

struct KeyboardWindow::State {
    ::Display* display = nullptr;
    ::Window window = 0;
    std::map<int, int> presses;  // by digit
};

KeyboardWindow::KeyboardWindow(const std::string& display) : _state(new State) {
    _state->display = open(display);
    ::Display* d = _state->display;
    _state->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 120, 80, 0, 0, 0);
    // Selected before mapping, or MapNotify could be missed and the loop below would wait forever.
    XSelectInput(d, _state->window, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, _state->window);
    XEvent event;
    XWindowEvent(d, _state->window, StructureNotifyMask, &event);
    while (event.type != MapNotify) {
        XWindowEvent(d, _state->window, StructureNotifyMask, &event);
    }
    // X answers BadMatch when the window is not yet viewable, so this must follow MapNotify.
    XSetInputFocus(d, _state->window, RevertToParent, CurrentTime);
    XSync(d, False);
}

KeyboardWindow::~KeyboardWindow() {
    XCloseDisplay(_state->display);
    delete _state;
}

int KeyboardWindow::alt_presses(int digit) {
    ::Display* d = _state->display;
    // Takes in only what has arrived, without blocking; counts add up across calls.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress || (event.xkey.state & Mod1Mask) == 0) {
            continue;
        }
        for (int each = 0; each <= 9; ++each) {
            if (event.xkey.keycode == digit_code(d, each)) {
                ++_state->presses[each];
            }
        }
    }
    return _state->presses[digit];
}

struct KeyHolder::State {
    ::Display* display = nullptr;
};

KeyHolder::KeyHolder(const std::string& display, int digit) : _state(new State) {
    _state->display = open(display);
    ::Display* d = _state->display;
    XGrabKey(d, digit_code(d, digit), Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
}

KeyHolder::~KeyHolder() {
    // Closing the connection makes the server drop the grab.
    XCloseDisplay(_state->display);
    delete _state;
}

struct TestKeyboard::State {
    ::Display* display = nullptr;
};

TestKeyboard::TestKeyboard(const std::string& display) : _state(new State) {
    _state->display = open(display);
}

TestKeyboard::~TestKeyboard() {
    XCloseDisplay(_state->display);
    delete _state;
}

void TestKeyboard::press_alt_digit(int digit) {
    ::Display* d = _state->display;
    const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
    const KeyCode key = digit_code(d, digit);
    // Alt goes down first and up last, so the digit's press carries Mod1Mask.
    XTestFakeKeyEvent(d, alt, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XTestFakeKeyEvent(d, alt, False, CurrentTime);
    XSync(d, False);
}

}  // namespace kestrova::testing
