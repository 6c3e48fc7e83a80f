#pragma once

// Records every report of a monitor as one line ("state READY", "log 进入选人阶段", "enter", ...), in
// order, from whichever thread makes it.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/champ_select_monitor.h"

namespace kestrova::testing {

class MonitorReports {
  public:
    void attach(ChampSelectMonitor& m) {
        m.on_enter = [this] { add("enter"); };
        m.on_leave = [this] { add("leave"); };
        m.on_update = [this] { add("update"); };
        m.on_state_change = [this](SwapState s) { add("state " + std::string(to_string(s))); };
        m.on_log = [this](const std::string& s) { add("log " + s); };
        m.on_connection_change = [this](ConnectionStatus c) {
            add(c == ConnectionStatus::kConnected      ? "connection true"
                : c == ConnectionStatus::kDisconnected ? "connection false"
                                                       : "connection unreadable");
        };
        m.on_portrait = [this](const Portrait& p) { add("portrait " + std::to_string(p.champion_id)); };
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

  private:
    void add(std::string line) {
        std::lock_guard lock(_mutex);
        _lines.push_back(std::move(line));
    }
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

}  // namespace kestrova::testing
