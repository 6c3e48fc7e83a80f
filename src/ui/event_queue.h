#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "monitor/monitor_events.h"

namespace kestrova {

// The hand-over from the monitor's thread to the window's: an unbounded FIFO. `put` runs on the
// monitor's thread, so it only appends under a private mutex and never waits for the window; `take`
// never waits for an event either.
//
// The window sleeps until an event comes: the first event after a drain began calls the wake-up, which
// asks the window's thread for the next drain; more events before that drain ride along with it.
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

    // A drain begins: an event put from now on asks for another.
    void begin_drain() {
        std::lock_guard lock(_mutex);
        _drain_requested = false;
    }

    // The oldest event, or absent when there is none.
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
