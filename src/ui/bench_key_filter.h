#pragma once

#include <QAbstractNativeEventFilter>
#include <memory>

#include "os/bench_keys.h"

namespace kestrova {

// The bench keys of the desktop the window runs on: X11's and Windows', through the system; null on any
// other Qt platform (Wayland, offscreen), where a grab on some X display would not see the player's keys.
std::unique_ptr<BenchKeys> bench_keys_for_this_desktop();

// Hands the system's native messages to `keys` on the window's thread, for the presses that come as
// messages (WM_HOTKEY on Windows); a press it takes goes no further.
class BenchKeyFilter : public QAbstractNativeEventFilter {
  public:
    explicit BenchKeyFilter(BenchKeys& keys) : _keys(keys) {}
    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

  private:
    BenchKeys& _keys;
};

}  // namespace kestrova
