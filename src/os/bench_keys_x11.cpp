// The bench keys on X11: a passive grab of each key on the root window, through a connection of its own
// read by a small thread of its own. Each key is grabbed with and without Caps Lock and Num Lock, which
// would otherwise make Alt+1 another combination.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "os/bench_keys.h"

namespace kestrova {
namespace {

// Xlib reports a refused grab (BadAccess: another client holds the key) through one handler for the whole
// process. It is set only around the grabs, under this lock.
std::mutex error_handler_lock;
Display* grabbing_display = nullptr;
bool grab_refused = false;

int note_refused_grab(Display* display, XErrorEvent* error) {
    if (display == grabbing_display && error->error_code == BadAccess) {
        grab_refused = true;
    }
    return 0;
}

class X11BenchKeys final : public BenchKeys {
  public:
    explicit X11BenchKeys(Display* display) : _display(display), _root(DefaultRootWindow(display)) {
        static constexpr std::array<KeySym, kRows> kDigits{XK_1, XK_2, XK_3, XK_4, XK_5,
                                                           XK_6, XK_7, XK_8, XK_9, XK_0};
        for (size_t i = 0; i < kDigits.size(); ++i) {
            _codes[i] = XKeysymToKeycode(display, kDigits[i]);
        }
        _num_lock = _num_lock_mask();
        // A held key then repeats as presses without releases between them, and the first press is the
        // only one whose key is not down yet.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
    }
    ~X11BenchKeys() override {
        release();
        XCloseDisplay(_display);
    }
    X11BenchKeys(const X11BenchKeys&) = delete;
    X11BenchKeys& operator=(const X11BenchKeys&) = delete;

    std::vector<int> take(Pressed pressed) override {
        if (_reader.joinable()) {
            return {};
        }
        std::vector<int> refused;
        {
            const std::lock_guard lock(error_handler_lock);
            grabbing_display = _display;
            XSync(_display, False);
            XErrorHandler previous = XSetErrorHandler(note_refused_grab);
            for (int row = 1; row <= kRows; ++row) {
                const KeyCode code = _codes[static_cast<size_t>(row - 1)];
                if (code == 0) {
                    continue;  // no such key on this keyboard
                }
                grab_refused = false;
                for (const unsigned int modifiers : _variants()) {
                    XGrabKey(_display, code, modifiers, _root, False, GrabModeAsync, GrabModeAsync);
                }
                XSync(_display, False);
                _taken[static_cast<size_t>(row - 1)] = !grab_refused;
                if (grab_refused) {
                    // The variants that were granted go back too: the key belongs to the other client.
                    _ungrab(code);
                    XSync(_display, False);
                    refused.push_back(row);
                }
            }
            XSetErrorHandler(previous);
            grabbing_display = nullptr;
        }
        _down.fill(false);
        if (pipe(_wake.data()) != 0) {
            release();
            return refused;
        }
        _reader = std::thread([this, pressed = std::move(pressed)] { _read(pressed); });
        return refused;
    }

    void release() override {
        if (_reader.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = write(_wake[1], &stop, 1);
            _reader.join();
            close(_wake[0]);
            close(_wake[1]);
        }
        bool any = false;
        for (size_t i = 0; i < _codes.size(); ++i) {
            if (_taken[i]) {
                _ungrab(_codes[i]);
                _taken[i] = false;
                any = true;
            }
        }
        if (any) {
            XSync(_display, False);
        }
    }

    bool handle_native_message(const void*) override { return false; }

  private:
    // The reader's loop: presses of the keys go to `pressed` until `release` writes to the wake pipe.
    void _read(const Pressed& pressed) {
        std::array<pollfd, 2> fds{pollfd{ConnectionNumber(_display), POLLIN, 0}, pollfd{_wake[0], POLLIN, 0}};
        for (;;) {
            while (XPending(_display) > 0) {
                XEvent event;
                XNextEvent(_display, &event);
                if (event.type != KeyPress && event.type != KeyRelease) {
                    continue;
                }
                const int row = _row_of(static_cast<KeyCode>(event.xkey.keycode));
                if (row == 0) {
                    continue;
                }
                bool& down = _down[static_cast<size_t>(row - 1)];
                if (event.type == KeyRelease) {
                    down = false;
                } else if (!down) {
                    down = true;
                    pressed(row);
                }
            }
            if (poll(fds.data(), fds.size(), -1) < 0) {
                continue;  // a signal: look again
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    int _row_of(KeyCode code) const {
        for (size_t i = 0; i < _codes.size(); ++i) {
            if (_codes[i] == code && _taken[i]) {
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    }

    // Alt, with every combination of the lock modifiers that do not change what the player means.
    std::array<unsigned int, 4> _variants() const {
        return {Mod1Mask, Mod1Mask | LockMask, Mod1Mask | _num_lock, Mod1Mask | LockMask | _num_lock};
    }

    void _ungrab(KeyCode code) {
        for (const unsigned int modifiers : _variants()) {
            XUngrabKey(_display, code, modifiers, _root);
        }
    }

    // The modifier that Num Lock sets on this server (Mod2 on most).
    unsigned int _num_lock_mask() const {
        const KeyCode num_lock = XKeysymToKeycode(_display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(_display);
        unsigned int mask = 0;
        if (map != nullptr && num_lock != 0) {
            for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
                for (int k = 0; k < map->max_keypermod; ++k) {
                    if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) {
                        mask = 1u << modifier;
                        break;
                    }
                }
            }
        }
        if (map != nullptr) {
            XFreeModifiermap(map);
        }
        return mask != 0 ? mask : Mod2Mask;
    }

    Display* _display;
    Window _root;
    unsigned int _num_lock = Mod2Mask;
    std::array<KeyCode, kRows> _codes{};
    // Which keys this client grabbed; written only while no reader runs.
    std::array<bool, kRows> _taken{};
    // Which keys are down, so that a held key presses once; the reader's own.
    std::array<bool, kRows> _down{};
    std::array<int, 2> _wake{-1, -1};
    std::thread _reader;
};

}  // namespace

std::unique_ptr<BenchKeys> desktop_bench_keys() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return std::make_unique<X11BenchKeys>(display);
}

}  // namespace kestrova
