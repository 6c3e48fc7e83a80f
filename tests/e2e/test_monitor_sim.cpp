// The real monitor, on its own thread with the real clock and real swap workers, against the simulated
// client in another process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "sim_process.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;
using ::testing::IsSupersetOf;

// "2026-12-17T01:02:03.456Z" as seconds since midnight.
double seconds_of_day(const std::string& time) {
    const auto t = time.find('T');
    return std::stoi(time.substr(t + 1, 2)) * 3600.0 + std::stoi(time.substr(t + 4, 2)) * 60.0 +
           std::stod(time.substr(t + 7, 6));
}

constexpr std::int64_t kAshe = 22, kAhri = 103, kYasuo = 157, kGaren = 86;

class MonitorWithSim : public ::testing::Test {
  protected:
    MonitorWithSim() {
        reports.attach(*monitor);
        monitor->start();
        EXPECT_TRUE(eventually([&] {
            const auto lines = reports.lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const auto& l) { return l.starts_with("log 已加载"); });
        }));
    }
    ~MonitorWithSim() override { monitor->stop(); }

    static SimLaunch launch(const LocalAppData& local) {
        SimLaunch l;
        l.lockfile = local.lockfile();
        return l;
    }
    std::shared_ptr<ChampSelectMonitor> make_monitor() {
        ChampionNameMapper::Options no_network;
        no_network.datadragon_url = "https://127.0.0.1:9";
        return std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(kestrova::testing::no_processes()),
            std::make_shared<ChampionNameMapper>(cache / "names.json", no_network));
    }
    void enter(const std::vector<int>& bench, int mine) {
        sim.control().enter_champ_select({{"bench", bench}, {"champion", mine}});
        ASSERT_TRUE(reports.wait_for("enter"));
        ASSERT_TRUE(eventually(
            [&] { return monitor->get_state_snapshot().available_champions.size() == bench.size(); }));
    }
    int index_of(std::int64_t id) {
        const auto bench = monitor->get_state_snapshot().available_champions;
        for (size_t i = 0; i < bench.size(); ++i) {
            if (bench[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int swap_posts(std::int64_t id) {
        int n = 0;
        for (const auto& r : sim.control().requests()) {
            n += r.value("method", "") == "POST" &&
                 r.value("path", "") == "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id);
        }
        return n;
    }

    LocalAppData local;
    TempDir cache;
    SimProcess sim{launch(local)};
    std::shared_ptr<ChampSelectMonitor> monitor = make_monitor();
    MonitorReports reports;
};

TEST_F(MonitorWithSim, ChampionSelectBeginsAndEndsWithChineseNames) {
    const auto connected = reports.take();
    EXPECT_EQ(connected.at(0), "log 已连接客户端 (端口: " + std::to_string(sim.port()) + ")");
    EXPECT_EQ(connected.at(1), "connection true");
    EXPECT_TRUE(connected.at(2).starts_with("log 已加载 ")) << connected.at(2);

    enter({kAshe, kAhri}, kGaren);
    // The poll that showed the bench reports its update after the bench is there: wait for it.
    ASSERT_TRUE(reports.wait_for("update"));
    auto lines = reports.take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"state READY", "log 进入选人阶段", "enter", "update"}));
    const StateSnapshot snapshot = monitor->get_state_snapshot();
    EXPECT_EQ(snapshot.available_champions, (std::vector<ChampionEntry>{{kAshe, "艾希"}, {kAhri, "阿狸"}}));
    EXPECT_EQ(snapshot.my_champion_name, "盖伦");

    sim.control().set_phase("idle");  // the session answers 404
    ASSERT_TRUE(reports.wait_for("leave"));
    lines = reports.take();
    lines.erase(std::remove(lines.begin(), lines.end(), "update"), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"state IDLE", "log 选人阶段结束", "leave"}));
}

TEST_F(MonitorWithSim, ReadyCheckAcceptedOnceOnlyWhenSwitchedOn) {
    sim.control().set_phase("ready-check");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(sim.control().requests_to("/lol-matchmaking/v1/ready-check").empty())
        << "asked while the switch is off";
    monitor->set_auto_accept(true);
    ASSERT_TRUE(reports.wait_for("log 已自动接受对局"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(sim.control().requests_to("/lol-matchmaking/v1/ready-check/accept").size(), 1u);
    EXPECT_EQ(reports.count("log 已自动接受对局"), 1u);
}

TEST_F(MonitorWithSim, SwapConfirmedThenARequestDuringTheCooldownFiresWhenItEnds) {
    enter({kAshe, kAhri, kYasuo}, kGaren);
    ASSERT_TRUE(monitor->request_swap(index_of(kAhri)));
    ASSERT_TRUE(reports.wait_for("log 已交换: 阿狸"));
    EXPECT_EQ(monitor->get_state_snapshot().my_champion_name, "阿狸");
    EXPECT_THAT(reports.lines(), IsSupersetOf({"log 交换中: 阿狸...", "state SWAPPING", "state SWAPPED"}));
    EXPECT_EQ(swap_posts(kAhri), 1);

    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(monitor->request_swap(index_of(kYasuo)));
    EXPECT_EQ(monitor->get_state_snapshot().state, MonitorState::Pending);
    ASSERT_TRUE(reports.wait_for("log 已交换: 亚索", 10s));
    const auto waited = std::chrono::steady_clock::now() - clicked;
    EXPECT_GE(waited, 3500ms) << "the cooldown was not waited out";
    EXPECT_EQ(swap_posts(kYasuo), 1);
    ASSERT_TRUE(eventually([&] { return monitor->get_state_snapshot().state == MonitorState::Ready; }));
}

TEST_F(MonitorWithSim, RefusedSwapIsRetriedHalfASecondLater) {
    enter({kAshe, kAhri}, kGaren);
    sim.control().post("/faults/swap", {{"count", 2}, {"status", 500}, {"body", R"({"message":"busy"})"}});
    ASSERT_TRUE(monitor->request_swap(index_of(kAshe)));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    EXPECT_EQ(reports.count("log 交换失败(500): busy，0.5s 后重试"), 2u);
    EXPECT_EQ(swap_posts(kAshe), 3);
    std::vector<double> times;
    for (const auto& r : sim.control().requests_to("/lol-champ-select/v1/session/bench/swap/22")) {
        times.push_back(seconds_of_day(r.value("time", "")));
    }
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 0.45) << "retried too early";
        EXPECT_LE(times[i] - times[i - 1], 1.5) << "retried too late";
    }
}

TEST_F(MonitorWithSim, TeammateTakingTheWaitingTargetCancelsIt) {
    enter({kAshe, kAhri, kYasuo}, kGaren);
    ASSERT_TRUE(monitor->request_swap(index_of(kAshe)));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(monitor->request_swap(index_of(kYasuo)));  // waits for the cooldown
    sim.control().post("/teammate", {{"action", "take"}, {"champion", kYasuo}});
    ASSERT_TRUE(reports.wait_for("log 亚索 被队友换走，已取消等待"));
    EXPECT_EQ(monitor->get_state_snapshot().state, MonitorState::Ready);
    EXPECT_EQ(swap_posts(kYasuo), 0);
}

}  // namespace
}  // namespace kestrova::testing
