#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrova {

// One report of the monitor, as the window handles it later on its own thread.
struct MonitorEvent {
    std::string kind;  // "enter", "leave", "state", "log", "update" or "connection"
    std::variant<std::monostate, std::string, bool> value;
};

// The hand-over from the monitor's threads to the window: an unbounded FIFO. `put` runs on any thread,
// sometimes with the monitor lock held, so it only appends under a private mutex and never waits for the
// window; `take` never waits for a report either.
class EventQueue {
  public:
    void put(MonitorEvent event) {
        std::lock_guard lock(_mutex);
        _events.push_back(std::move(event));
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
};

}  // namespace kestrova
