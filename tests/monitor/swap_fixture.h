#pragma once

// A monitor in champion select whose clock and swap workers the test drives: time stands still until
// the test moves it, and each attempt's request runs only when the test lets it answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "local_client.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "no_processes.h"
#include "session_json.h"

namespace kestrova::testing {

// Champion ids of the bench A, B, C, D and of X, the champion the user holds at first.
inline constexpr std::int64_t A = 10, B = 20, C = 30, D = 40, X = 99;

inline std::string name_of(std::int64_t id) {
    return "英雄#" + std::to_string(id);
}

class SwapFixture : public ::testing::Test {
  protected:
    SwapFixture() {
        client.write_lockfile();
        lcu->connect();
        monitor->on_state_change = [this](MonitorState s) {
            events.push_back("state " + std::string(to_string(s)));
        };
        monitor->on_log = [this](const std::string& m) { events.push_back("log " + m); };
        at(0.05);
        MonitorAccess::enter_champ_select(*monitor);
        show({A, B, C, D}, X);
        events.clear();
    }

    void at(double t) { now = t; }
    // The session as the next poll reads it.
    void show(const std::vector<std::int64_t>& bench, std::int64_t mine) {
        MonitorAccess::parse_session(*monitor, make_session(bench, mine));
    }
    void tick_at(double t) {
        at(t);
        MonitorAccess::tick(*monitor);
    }
    bool request_at(double t, int index) {
        at(t);
        return monitor->request_swap(index);
    }
    // The oldest attempt still waiting gets its answer now.
    void answer_at(double t, int status, const std::string& body = "") {
        ASSERT_FALSE(workers.empty()) << "no attempt is waiting for its answer";
        for (const auto id : {A, B, C, D, X}) {
            client.reply("POST", "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id),
                         {status, body});
        }
        at(t);
        auto job = std::move(workers.front());
        workers.pop_front();
        job();
    }
    MonitorState state() { return MonitorAccess::state(*monitor); }
    std::vector<std::string> take_events() { return std::exchange(events, {}); }

    LocalClient client;
    TempDir cache;
    double now = 0.0;
    std::deque<std::function<void()>> workers;
    std::vector<std::string> events;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    std::shared_ptr<ChampSelectMonitor> monitor = std::make_shared<ChampSelectMonitor>(
        lcu, std::make_shared<ChampionNameMapper>(cache / "names.json"), [this] { return now; },
        [this](std::function<void()> job) { workers.push_back(std::move(job)); });
};

}  // namespace kestrova::testing
