#pragma once

// Records every event of a monitor as one line ("state READY", "log 进入选人阶段", "enter", ...), in
// order, from whichever thread makes it.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "monitor/monitor_events.h"

namespace kestrova::testing {

class MonitorReports {
  public:
    // The monitor's sink: one line per event, and the newest snapshot kept. Holds this object: it must
    // outlive the monitor's thread.
    MonitorSink sink() {
        return [this](MonitorEvent event) { add(std::move(event)); };
    }
    // The newest snapshot an update carried; empty before the first and after champion select ended.
    StateSnapshot snapshot() {
        std::lock_guard lock(_mutex);
        return _snapshot;
    }
    // Every line so far, and forget them.
    std::vector<std::string> take() {
        std::lock_guard lock(_mutex);
        return std::exchange(_lines, {});
    }
    // Every line so far, kept.
    std::vector<std::string> lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    size_t count(const std::string& line) {
        std::lock_guard lock(_mutex);
        return static_cast<size_t>(std::count(_lines.begin(), _lines.end(), line));
    }
    // Waits until `line` has been reported (kept lines included).
    bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count(line) > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count(line) > 0;
    }

    // Hands each event to `first`, then records it.
    MonitorSink sink_after(MonitorSink first) {
        return [this, first = std::move(first)](MonitorEvent event) {
            first(event);
            add(std::move(event));
        };
    }

  private:
    void add(MonitorEvent event) {
        std::lock_guard lock(_mutex);
        if (auto* update = std::get_if<StateUpdated>(&event)) {
            _snapshot = std::move(update->snapshot);
        } else if (std::holds_alternative<LeftChampSelect>(event)) {
            _snapshot = {};  // as the window empties its view
        }
        _lines.push_back(line_of(event));
    }
    static std::string line_of(const MonitorEvent& event) {
        return std::visit(
            [](const auto& value) -> std::string {
                using Event = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Event, EnteredChampSelect>) {
                    return "enter";
                } else if constexpr (std::is_same_v<Event, LeftChampSelect>) {
                    return "leave";
                } else if constexpr (std::is_same_v<Event, StateUpdated>) {
                    return "update";
                } else if constexpr (std::is_same_v<Event, SwapStateChanged>) {
                    return "state " + std::string(to_string(value.state));
                } else if constexpr (std::is_same_v<Event, LogLine>) {
                    return "log " + value.text;
                } else if constexpr (std::is_same_v<Event, ConnectionChanged>) {
                    return value.status == ConnectionStatus::kConnected      ? "connection true"
                           : value.status == ConnectionStatus::kDisconnected ? "connection false"
                                                                             : "connection unreadable";
                } else {
                    return "portrait " + std::to_string(value.portrait.champion_id);
                }
            },
            event);
    }
    std::mutex _mutex;
    std::vector<std::string> _lines;
    StateSnapshot _snapshot;
};

}  // namespace kestrova::testing
