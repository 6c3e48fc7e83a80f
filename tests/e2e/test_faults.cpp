// Faults end to end: the real monitor against the simulated client while a request hangs, and while the
// name sources fail. For each: the log lines the user sees, no crash, no lasting extra threads, and the
// token found in no output and no file. (The faults in champion select run through the window, in
// test_window_sim.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "process_stats.h"
#include "sim_process.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

class Faults : public ::testing::Test {
  protected:
    Faults() : threads_at_start(thread_count()) {}

    void TearDown() override {
        if (monitor) {
            monitor->stop();
        }
        // The monitor's threads end with it; nothing may stay behind for good.
        EXPECT_TRUE(eventually([&] { return thread_count() <= threads_at_start + 4; }))
            << "threads left behind";
        check_no_token();
    }

    // A simulator kept until the end of the test, so that its output can be searched.
    SimProcess& start_sim() {
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        sims.push_back(std::make_unique<SimProcess>(launch));
        tokens.push_back(local.token());
        return *sims.back();
    }
    void start_monitor(std::filesystem::path cache_file, std::string datadragon = "https://127.0.0.1:9") {
        DataDragon options;
        options.base_url = std::move(datadragon);
        names_cache = cache_file;
        monitor = std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(kestrova::testing::no_processes()),
            std::make_shared<ChampionNameMapper>(std::move(cache_file), options), reports.sink());
        monitor->start();
    }
    void start_monitor() { start_monitor(cache / "names.json"); }
    bool has_line_starting(const std::string& prefix) {
        const auto lines = reports.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
    }
    // Enters champion select; whether the monitor showed the bench. Callers assert it, so that a bench that
    // never shows ends the test there.
    [[nodiscard]] bool enter(SimProcess& sim, const std::vector<int>& bench, int mine) {
        sim.control().enter_champ_select({{"bench", bench}, {"champion", mine}});
        return eventually([&] { return reports.snapshot().available_champions.size() == bench.size(); });
    }
    void check_no_token() {
        std::vector<std::string> outputs = reports.lines();
        for (const auto& sim : sims) {
            for (const auto& line : sim->lines()) {
                outputs.push_back(line);
            }
        }
        std::ifstream in(names_cache);
        outputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& token : tokens) {
            ASSERT_FALSE(token.empty());
            for (const auto& text : outputs) {
                EXPECT_EQ(text.find(token), std::string::npos) << "a token appears in an output";
            }
        }
    }

    size_t threads_at_start;
    LocalAppData local;
    TempDir cache;
    std::filesystem::path names_cache;
    std::vector<std::string> tokens;
    std::vector<std::unique_ptr<SimProcess>> sims;
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor;
};

TEST_F(Faults, HangingRequestEndsAfterTheTimeoutAndTheLoopGoesOn) {
    SimProcess& sim = start_sim();
    start_monitor();
    ASSERT_TRUE(enter(sim, {22}, 86)) << "the bench never showed";
    const auto session_requests = [&] {
        return sim.control().requests_to("/lol-champ-select/v1/session").size();
    };
    sim.control().post("/faults/hang", json::object());
    // A request that hangs, then, while the hang still holds, the next one: the first gave up after 5 s
    // without data.
    const auto hanging = [&] {
        const auto requests = sim.control().requests_to("/lol-champ-select/v1/session");
        return std::count_if(requests.begin(), requests.end(),
                             [](const json& r) { return r["status"].is_null(); });
    };
    ASSERT_TRUE(eventually([&] { return hanging() >= 1; }));
    const size_t before = session_requests();
    ASSERT_TRUE(eventually([&] { return session_requests() > before; }, 15s))
        << "the hanging request never gave up";
    // The client still lists the first as never answered; a refusal would have brought the next at once,
    // but the monitor gave up only after waiting out its stall limit.
    const auto requests = sim.control().requests_to("/lol-champ-select/v1/session");
    const json& hung = requests.at(before - 1);
    EXPECT_TRUE(hung["status"].is_null()) << hung;
    const auto gave_up_after = std::chrono::microseconds(requests.at(before)["arrived_us"].get<long long>() -
                                                         hung["arrived_us"].get<long long>());
    EXPECT_GE(gave_up_after, 4s);
    sim.control().post("/faults/release", json::object());
    reports.take();
    ASSERT_TRUE(reports.wait_for("update", 5s));
    EXPECT_TRUE(reports.snapshot().in_champ_select);
    EXPECT_FALSE(has_line_starting("log 客户端连接中断"));
}

// The names are saved before the line that tells them loaded: by then the save has failed, and the file in
// the folder's way is as it was, neither replaced nor written into.
TEST_F(Faults, CacheFolderThatCannotBeWrittenStillLoadsTheNames) {
    const std::string occupant = "a file where the cache folder should be";
    std::ofstream(cache / "occupied") << occupant;
    start_sim();
    start_monitor(cache / "occupied" / "champion_names.json");
    ASSERT_TRUE(eventually([&] { return has_line_starting("log 已加载 "); }));
    ASSERT_TRUE(std::filesystem::is_regular_file(cache / "occupied"));
    std::ifstream in(cache / "occupied", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), occupant);
}

TEST_F(Faults, NoNameSourceShowsChampionIds) {
    SimProcess& sim = start_sim();
    sim.control().post("/faults/session", {{"kind", "raw"},
                                           {"status", 500},
                                           {"path", "/lol-game-data/assets/v1/champion-summary.json"},
                                           {"body", R"({"message":"down"})"}});
    start_monitor();  // no cache file, and Data Dragon unreachable
    ASSERT_TRUE(reports.wait_for("log 无法加载英雄中文名，将暂时显示英雄编号"));
    ASSERT_TRUE(enter(sim, {22}, 86)) << "the bench never showed";
    EXPECT_EQ(reports.snapshot().available_champions.at(0).name, "英雄#22");
    EXPECT_EQ(reports.snapshot().my_champion_name, "英雄#86");
}

}  // namespace
}  // namespace kestrova::testing
