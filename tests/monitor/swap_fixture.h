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
#include <variant>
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
        at(0.05);
        MonitorAccess::enter_champ_select(*monitor);
        show({A, B, C, D}, X);
        events.clear();
        all_events.clear();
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
    // The player clicks the row of bench entry `index` as the monitor has the bench now.
    bool request_at(double t, int index) {
        at(t);
        const std::vector<ChampionEntry> bench = MonitorAccess::bench(*monitor);
        if (index < 0 || static_cast<size_t>(index) >= bench.size()) {
            return false;  // no such row
        }
        return MonitorAccess::ask_for(*monitor, bench[static_cast<size_t>(index)].id);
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
    std::vector<std::string> all_events;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    // Data Dragon points where nothing listens: a name load never reaches the internet.
    std::shared_ptr<ChampionNameMapper> mapper = std::make_shared<ChampionNameMapper>(
        cache / "names.json", DataDragon{"https://127.0.0.1:9", std::nullopt});
    // The swap machine's reports, as lines: "state READY", "log 进入选人阶段"; and with champion select's
    // beginning and end ("enter", "leave") as well.
    void record(const MonitorEvent& event) {
        if (const auto* state = std::get_if<SwapStateChanged>(&event)) {
            events.push_back("state " + std::string(to_string(state->state)));
        } else if (const auto* line = std::get_if<LogLine>(&event)) {
            events.push_back("log " + line->text);
        } else if (std::holds_alternative<EnteredChampSelect>(event)) {
            all_events.push_back("enter");
            return;
        } else if (std::holds_alternative<LeftChampSelect>(event)) {
            all_events.push_back("leave");
            return;
        } else {
            return;
        }
        all_events.push_back(events.back());
    }
    std::vector<std::string> take_all_events() { return std::exchange(all_events, {}); }
    std::shared_ptr<ChampSelectMonitor> monitor = std::make_shared<ChampSelectMonitor>(
        lcu, mapper, [this](MonitorEvent event) { record(event); }, [this] { return now.load(); });
};

}  // namespace kestrova::testing
