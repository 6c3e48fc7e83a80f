#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "monitor/connection_status.h"
#include "monitor/portrait.h"
#include "monitor/swap_state.h"

namespace kestrova {

// One report of the monitor, as the window handles it later on its own thread.
struct MonitorEvent {
    // Which callback made it, and so what the value holds: nothing (enter, leave, update), the new state,
    // a log line, what is known of the client's connection, or a champion's picture.
    enum class Kind { kEnter, kLeave, kState, kLog, kUpdate, kConnection, kPortrait };

    Kind kind;
    std::variant<std::monostate, SwapState, std::string, ConnectionStatus, Portrait> value;
};

// The hand-over from the monitor's threads to the window: an unbounded FIFO. `put` runs on any thread,
// sometimes with the monitor lock held, so it only appends under a private mutex and never waits for the
// window; `take` never waits for a report either.
//
// The window sleeps until a report comes: the first report after a drain began calls the wake-up, which
// asks the window's thread for the next drain; more reports before that drain ride along with it.
class EventQueue {
  public:
    // Called under the queue's mutex, on the putting thread: it must only post a request and return.
    // An empty one (the window is gone) is skipped.
    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(_mutex);
        _wake = std::move(wake);
        _drain_requested = false;
    }

    void put(MonitorEvent event) {
        std::lock_guard lock(_mutex);
        _events.push_back(std::move(event));
        if (!_drain_requested && _wake) {
            _drain_requested = true;
            _wake();
        }
    }

    // A drain begins: a report put from now on asks for another.
    void begin_drain() {
        std::lock_guard lock(_mutex);
        _drain_requested = false;
    }

    // The oldest report, or absent when there is none.
    std::optional<MonitorEvent> take() {
        std::lock_guard lock(_mutex);
        if (_events.empty()) {
            return std::nullopt;
        }
        MonitorEvent event = std::move(_events.front());
        _events.pop_front();
        return event;
    }

  private:
    std::mutex _mutex;
    std::deque<MonitorEvent> _events;
    std::function<void()> _wake;
    bool _drain_requested = false;
};

}  // namespace kestrova
