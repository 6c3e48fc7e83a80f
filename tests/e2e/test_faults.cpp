// Faults end to end: the real monitor against the simulated client while the client crashes and comes
// back elsewhere, changes its token in the middle of a swap, hangs, breaks off replies and sends
// malformed sessions; and while the name sources fail. For each: the log lines the user sees, no crash,
// no lasting extra threads, and the token found in no output and no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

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
using ::testing::Contains;

class Faults : public ::testing::Test {
  protected:
    Faults() : threads_at_start(thread_count()) {}

    void TearDown() override {
        if (monitor) {
            monitor->stop();
        }
        // Swap workers end with their request; nothing may stay behind for good.
        for (int i = 0; i < 200 && thread_count() > threads_at_start + 4; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_LE(thread_count(), threads_at_start + 4) << "threads left behind";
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
        ChampionNameMapper::Options options;
        options.datadragon_url = std::move(datadragon);
        names_cache = cache_file;
        monitor = std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(kestrova::testing::no_processes()),
            std::make_shared<ChampionNameMapper>(std::move(cache_file), options));
        reports.attach(*monitor);
        monitor->start();
    }
    void start_monitor() { start_monitor(cache / "names.json"); }
    bool has_line_starting(const std::string& prefix) {
        const auto lines = reports.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
    }
    void enter(SimProcess& sim, const std::vector<int>& bench, int mine) {
        sim.control().enter_champ_select({{"bench", bench}, {"champion", mine}});
        ASSERT_TRUE(eventually(
            [&] { return monitor->get_state_snapshot().available_champions.size() == bench.size(); }));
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
    std::shared_ptr<ChampSelectMonitor> monitor;
    MonitorReports reports;
};

TEST_F(Faults, ClientKilledInChampionSelectComesBackOnAnotherPortWithAnotherToken) {
    SimProcess& first = start_sim();
    start_monitor();
    enter(first, {22, 103}, 86);
    first.stop(SIGKILL);  // a crash: its lockfile stays behind
    ASSERT_TRUE(reports.wait_for("leave", 15s));
    EXPECT_THAT(reports.lines(), Contains("log 客户端连接中断，正在重新连接..."));
    EXPECT_THAT(reports.lines(), Contains("connection false"));

    SimProcess& second = start_sim();
    ASSERT_NE(second.port(), first.port());
    ASSERT_TRUE(reports.wait_for("log 已连接客户端 (端口: " + std::to_string(second.port()) + ")", 15s));
    reports.take();
    enter(second, {157}, 1);
    EXPECT_TRUE(reports.wait_for("enter"));
    EXPECT_EQ(monitor->get_state_snapshot().available_champions.at(0).name, "亚索");
}

TEST_F(Faults, TokenChangedInTheMiddleOfASwap) {
    SimProcess& sim = start_sim();
    start_monitor();
    enter(sim, {22, 103}, 86);
    sim.control().post("/faults/swap", {{"count", 1}, {"answer_delay_ms", 2000}});
    ASSERT_TRUE(monitor->request_swap(0));
    // Once the client has the swap request (its answer is held back), the token changes.
    ASSERT_TRUE(eventually(
        [&] { return !sim.control().requests_to("/lol-champ-select/v1/session/bench/swap/22").empty(); }));
    const auto reply = sim.control().post("/token", {{"rewrite_lockfile", true}});
    tokens.push_back(reply.at("token").get<std::string>());
    ASSERT_TRUE(reports.wait_for("log 客户端认证已失效，正在重新连接..."));
    ASSERT_TRUE(reports.wait_for("leave"));
    ASSERT_TRUE(eventually([&] { return reports.count("enter") == 2; }));  // back in with the new token
    // The old attempt's late answer goes out (the client logs its status then), and two polls later it
    // has long been taken: it changed nothing.
    ASSERT_TRUE(eventually(
        [&] {
            const auto swaps = sim.control().requests_to("/lol-champ-select/v1/session/bench/swap/22");
            return !swaps.empty() && !swaps.front()["status"].is_null();
        },
        10s));
    reports.take();
    ASSERT_TRUE(eventually([&] { return reports.count("update") >= 2; }));
    const auto snapshot = monitor->get_state_snapshot();
    EXPECT_EQ(snapshot.state, MonitorState::Ready);
    EXPECT_FALSE(snapshot.pending_target);
    EXPECT_EQ(snapshot.my_champion_name, "艾希") << "the client carried out the swap";
    EXPECT_EQ(reports.count("log 已交换: 艾希"), 0u);
    EXPECT_FALSE(has_line_starting("log 交换失败"));
}

TEST_F(Faults, HangingRequestEndsAfterTheTimeoutAndTheLoopGoesOn) {
    SimProcess& sim = start_sim();
    start_monitor();
    enter(sim, {22}, 86);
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
    EXPECT_TRUE(eventually([&] { return session_requests() > before; }, 15s))
        << "the hanging request never gave up";
    sim.control().post("/faults/release", json::object());
    reports.take();
    ASSERT_TRUE(reports.wait_for("update", 5s));
    EXPECT_TRUE(monitor->get_state_snapshot().in_champ_select);
    EXPECT_FALSE(has_line_starting("log 客户端连接中断"));
}

TEST_F(Faults, RepliesBrokenOffFiveTimesInARowReconnect) {
    SimProcess& sim = start_sim();
    start_monitor();
    enter(sim, {22}, 86);
    reports.take();
    sim.control().post("/faults/truncate", {{"count", 5}});
    ASSERT_TRUE(reports.wait_for("log 客户端连接中断，正在重新连接...", 15s));
    ASSERT_TRUE(eventually([&] { return reports.count("enter") == 1; }));
    // The poll that showed the bench may report its update after the faults were armed.
    auto lines = reports.lines();
    lines.erase(std::remove(lines.begin(), lines.end(), "update"), lines.end());
    EXPECT_EQ(lines.front(), "log 客户端连接中断，正在重新连接...");
}

TEST_F(Faults, MalformedSessions) {
    SimProcess& sim = start_sim();
    start_monitor();
    enter(sim, {22}, 86);

    // Wrong types: a readable failure on every poll, and the entry stands.
    reports.take();
    sim.control().post("/faults/session", {{"kind", "wrong-types"}});
    ASSERT_TRUE(eventually([&] { return has_line_starting("log 监控异常: 选人会话格式错误"); }));
    EXPECT_TRUE(monitor->get_state_snapshot().in_champ_select);

    // Truncated JSON: no session, so champion select ends.
    sim.control().post("/faults/clear", json::object());
    sim.control().post("/faults/session", {{"kind", "raw"}, {"body", R"({"timer":{"adjustedTimeLeftIn)"}});
    ASSERT_TRUE(reports.wait_for("leave"));

    // A huge bench is read whole; the window shows ten of it.
    std::vector<json> bench;
    for (int i = 0; i < 100000; ++i) {
        bench.push_back({{"championId", 1 + i % 160}});
    }
    sim.control().post("/faults/clear", json::object());
    sim.control().post(
        "/faults/session",
        {{"kind", "raw"}, {"body", json{{"benchChampions", bench}, {"benchEnabled", true}}.dump()}});
    ASSERT_TRUE(
        eventually([&] { return monitor->get_state_snapshot().available_champions.size() == 100000; }));
    EXPECT_TRUE(monitor->request_swap(99999));
}

TEST_F(Faults, CacheFolderThatCannotBeWrittenStillLoadsTheNames) {
    std::ofstream(cache / "occupied") << "a file where the cache folder should be";
    start_sim();
    start_monitor(cache / "occupied" / "champion_names.json");
    ASSERT_TRUE(eventually([&] { return has_line_starting("log 已加载 "); }));
    EXPECT_FALSE(std::filesystem::exists(cache / "occupied" / "champion_names.json"));
}

TEST_F(Faults, NoNameSourceShowsChampionIds) {
    SimProcess& sim = start_sim();
    sim.control().post("/faults/session", {{"kind", "raw"},
                                           {"status", 500},
                                           {"path", "/lol-game-data/assets/v1/champion-summary.json"},
                                           {"body", R"({"message":"down"})"}});
    start_monitor();  // no cache file, and Data Dragon unreachable
    ASSERT_TRUE(reports.wait_for("log 无法加载英雄中文名，将暂时显示英雄编号"));
    enter(sim, {22}, 86);
    EXPECT_EQ(monitor->get_state_snapshot().available_champions.at(0).name, "英雄#22");
    EXPECT_EQ(monitor->get_state_snapshot().my_champion_name, "英雄#86");
}

}  // namespace
}  // namespace kestrova::testing
