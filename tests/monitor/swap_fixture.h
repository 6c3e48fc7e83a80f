#pragma once

// A monitor in champion select whose clock the test drives: time stands still until the test moves it,
// and a swap request leaves and is answered only when the test lets the loop handle it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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
        monitor->on_state_change = [this](SwapState s) {
            events.push_back("state " + std::string(to_string(s)));
        };
        monitor->on_log = [this](const std::string& m) { events.push_back("log " + m); };
        at(0.05);
        MonitorAccess::enter_champ_select(*monitor);
        show({A, B, C, D}, X);
        events.clear();
    }

    // The monitor's clock reading `seconds` after the test's start.
    static SteadyTime time(double seconds) {
        return SteadyTime(std::chrono::hours(1)) +
               std::chrono::round<SteadyDuration>(std::chrono::duration<double>(seconds));
    }
    void at(double t) { now = time(t); }
    // The monitor reads this session now, and the client shows it to every later read.
    void show(const std::vector<std::int64_t>& bench, std::int64_t mine) {
        const nlohmann::json session = make_session(bench, mine);
        client.session(session);
        MonitorAccess::store_session(*monitor, session);
    }
    bool request_at(double t, int index) {
        at(t);
        return monitor->request_swap(index);
    }
    // The swap request a click or a deadline asked for leaves; the client answers `status` and `body`,
    // and the monitor handles the answer at `t`.
    void answer_at(double t, int status, const std::string& body = "") {
        for (const auto id : {A, B, C, D, X}) {
            client.reply("POST", "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id),
                         {status, body});
        }
        at(t);
        ASSERT_TRUE(MonitorAccess::settle(*monitor));
    }
    SwapState state() { return MonitorAccess::state(*monitor); }
    std::vector<std::string> take_events() { return std::exchange(events, {}); }

    LocalClient client;
    TempDir cache;
    // Read by whichever thread asks the monitor for the time.
    std::atomic<SteadyTime> now{time(0.0)};
    std::vector<std::string> events;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    // Data Dragon points where nothing listens: a name load never reaches the internet.
    std::shared_ptr<ChampionNameMapper> mapper = std::make_shared<ChampionNameMapper>(
        cache / "names.json", ChampionNameMapper::Options{"https://127.0.0.1:9", std::nullopt});
    std::shared_ptr<ChampSelectMonitor> monitor =
        std::make_shared<ChampSelectMonitor>(lcu, mapper, [this] { return now.load(); });
};

}  // namespace kestrova::testing
