// The poll loop against a local client: connecting, reconnecting, entering and leaving champion select,
// and the monitor thread's life. Most cases run polls back to back on the test thread (every wait inside
// a poll returns at once); the thread cases use the real loop and the real clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "connector_access.h"
#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "local_client.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "monitor_reports.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

const json kSession = {{"timer", {{"adjustedTimeLeftInPhase", 30000}}},
                       {"localPlayerCellId", 0},
                       {"myTeam", {{{"cellId", 0}, {"championId", 86}}}},
                       {"benchChampions", {{{"championId", 22}}, {{"championId", 103}}}},
                       {"benchEnabled", true}};

class PollLoop : public ::testing::Test {
  protected:
    PollLoop() {
        reports.attach(*monitor);
        MonitorAccess::skip_waits(*monitor);
    }
    std::shared_ptr<ChampSelectMonitor> make_monitor() {
        ChampionNameMapper::Options no_network;
        no_network.datadragon_url = "https://127.0.0.1:9";  // nothing listens: Data Dragon fails at once
        auto mapper = std::make_shared<ChampionNameMapper>(cache / "names.json", no_network);
        return std::make_shared<ChampSelectMonitor>(lcu, mapper);
    }
    void poll() { MonitorAccess::poll_once(*monitor); }
    std::string connected_line() { return "log 已连接客户端 (端口: " + std::to_string(client.port()) + ")"; }
    int session_gets() { return client.count("GET", "/lol-champ-select/v1/session"); }

    LocalClient client;
    TempDir cache;
    std::atomic<int> searches{0};
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>([this](ProcessDetails) {
        ++searches;
        return std::vector<ProcessInfo>{};
    });
    std::shared_ptr<ChampSelectMonitor> monitor = make_monitor();
    MonitorReports reports;
};

TEST_F(PollLoop, ConnectionMadeReportsThenRequestsTheSessionInTheSamePoll) {
    client.write_lockfile();
    client.no_session();
    poll();
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true",
                                            "log 无法加载英雄中文名，将暂时显示英雄编号"));
    EXPECT_EQ(session_gets(), 1);
    poll();
    EXPECT_TRUE(reports.take().empty());
    EXPECT_EQ(session_gets(), 2);
}

TEST_F(PollLoop, ClientAbsentAtStartIsReportedOnce) {
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("connection false"));
    poll();
    poll();
    EXPECT_TRUE(reports.take().empty());
    EXPECT_EQ(MonitorAccess::was_connected(*monitor), false);
}

TEST_F(PollLoop, FourTransportFailuresKeepTheConnectionAndTheFifthReconnects) {
    client.write_lockfile(9);  // a lockfile left by a client that has exited: nothing answers there
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 已连接客户端 (端口: 9)", "connection true",
                                            "log 无法加载英雄中文名，将暂时显示英雄编号"));
    for (int i = 2; i <= 4; ++i) {
        poll();
    }
    EXPECT_TRUE(reports.take().empty());
    EXPECT_TRUE(lcu->connected());
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 4);
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端连接中断，正在重新连接...", "connection false"));
    EXPECT_FALSE(lcu->connected());
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 0);
    poll();  // the same lockfile is found again: the cycle begins anew
    EXPECT_THAT(reports.take(), ElementsAre("log 已连接客户端 (端口: 9)", "connection true",
                                            "log 无法加载英雄中文名，将暂时显示英雄编号"));
}

TEST_F(PollLoop, AnyAnswerResetsTheFailureCount) {
    client.write_lockfile();
    client.no_session();
    poll();
    ConnectorAccess::setup_session(*lcu, "9", "x");  // nothing answers there
    poll();
    poll();
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 2);
    ConnectorAccess::setup_session(*lcu, std::to_string(client.port()), "local-token");
    poll();
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 0);
}

TEST_F(PollLoop, TransportFailuresInChampionSelectEndIt) {
    client.write_lockfile();
    client.session(kSession);
    poll();
    reports.take();
    ConnectorAccess::setup_session(*lcu, "9", "x");
    for (int i = 0; i < 5; ++i) {
        poll();
    }
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端连接中断，正在重新连接...", "connection false",
                                            "state IDLE", "log 选人阶段结束", "leave"));
}

TEST_F(PollLoop, RejectedTokenReconnectsAtOnceWithTheTokenReadAnew) {
    client.write_lockfile();
    client.session(kSession);
    poll();
    reports.take();
    client.set_token("new-token");  // the client restarted with another token
    client.write_lockfile();
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端认证已失效，正在重新连接...", "connection false",
                                            "state IDLE", "log 选人阶段结束", "leave"));
    EXPECT_FALSE(lcu->connected());
    poll();
    EXPECT_THAT(reports.take(),
                ElementsAre(connected_line(), "connection true", "log 无法加载英雄中文名，将暂时显示英雄编号",
                            "state READY", "log 进入选人阶段", "enter", "update"));
    EXPECT_TRUE(client.requests().back().authorized);
}

TEST_F(PollLoop, EnteringAndLeavingChampionSelect) {
    client.write_lockfile();
    client.no_session();
    poll();
    reports.take();
    client.session(kSession);
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("state READY", "log 进入选人阶段", "enter", "update"));
    EXPECT_EQ(MonitorAccess::bench(*monitor).size(), 2u);
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("update"));

    monitor->set_auto_accept(true);
    client.clear_requests();
    client.no_session();
    poll();
    EXPECT_THAT(reports.take(), ElementsAre("state IDLE", "log 选人阶段结束", "leave"));
    EXPECT_TRUE(MonitorAccess::bench(*monitor).empty());
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);  // the session, then the ready check
    EXPECT_EQ(requests[1].path, "/lol-matchmaking/v1/ready-check");
}

TEST_F(PollLoop, TwoHundredThatIsNoObjectMeansNoSession) {
    client.write_lockfile();
    client.session(kSession);
    poll();
    for (const char* body : {"[1,2]", "not json", "", "null", "\"text\""}) {
        client.session(kSession);
        poll();
        reports.take();
        client.reply("GET", "/lol-champ-select/v1/session", {200, body});
        poll();
        EXPECT_THAT(reports.take(), ElementsAre("state IDLE", "log 选人阶段结束", "leave")) << body;
    }
}

TEST_F(PollLoop, SecondConnectionWithNamesLoadedDoesNotLoadAgain) {
    // A cache file gives the names at the first connection.
    std::ofstream(cache / "names.json") << "{\n  \"86\": \"盖伦\"\n}";
    client.write_lockfile();
    client.no_session();
    poll();
    const auto first = reports.take();
    MonitorAccess::mark_disconnected(*monitor);
    lcu->reset();
    reports.take();
    poll();
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true"));
    (void)first;
}

TEST_F(PollLoop, FailedParseKeepsTheEntryAndSkipsTickAndUpdate) {
    client.write_lockfile();
    client.session(json{{"myTeam", "broken"}});
    EXPECT_THROW(poll(), std::exception);
    EXPECT_THAT(reports.take(),
                ElementsAre(connected_line(), "connection true", "log 无法加载英雄中文名，将暂时显示英雄编号",
                            "state READY", "log 进入选人阶段", "enter"));
    EXPECT_TRUE(MonitorAccess::in_champ_select(*monitor));
}

// The real loop on its own thread.
class MonitorThread : public PollLoop {
  protected:
    MonitorThread() {
        monitor = make_monitor();
        reports.attach(*monitor);
    }
    ~MonitorThread() override { monitor->stop(); }
};

TEST_F(MonitorThread, FailureEscapingAPollIsLoggedAndTheLoopGoesOn) {
    client.write_lockfile();
    client.session(json{{"benchChampions", 7}});
    monitor->start();
    ASSERT_TRUE(eventually([&] { return client.count("GET", "/lol-champ-select/v1/session") >= 3; }));
    monitor->stop();
    const auto lines = reports.take();
    const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("log 监控异常: ") && l.find("benchChampions") != std::string::npos;
    });
    EXPECT_GE(failures, 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "enter"), 1);  // the entry stands
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "update"), 0);
}

TEST_F(MonitorThread, AbsentClientIsSearchedAboutEveryThreeSeconds) {
    const auto start = std::chrono::steady_clock::now();
    monitor->start();
    ASSERT_TRUE(eventually([&] { return searches >= 4; }));  // two searches (lockfile, arguments) each time
    const auto between = std::chrono::steady_clock::now() - start;
    EXPECT_GE(between, 3s);
    EXPECT_LT(between, 4500ms);
    EXPECT_EQ(reports.count("connection false"), 1u);
}

TEST_F(MonitorThread, StartTwiceStopTwiceAndStopFromTheMonitorThread) {
    client.write_lockfile();
    client.no_session();
    monitor->start();
    monitor->start();  // still running: no second thread
    ASSERT_TRUE(eventually([&] { return session_gets() >= 1; }));
    const auto begin = std::chrono::steady_clock::now();
    monitor->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
    EXPECT_FALSE(lcu->connected());
    const int gets = session_gets();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(session_gets(), gets) << "a second thread still polls";
    monitor->stop();  // harmless

    // A handler that stops the monitor runs on the monitor thread: stop must not wait for itself.
    std::atomic<bool> stopped{false};
    monitor->on_update = [&] {
        monitor->stop();
        stopped = true;
    };
    client.session(kSession);
    monitor->start();  // the old thread has ended: a new one starts
    ASSERT_TRUE(eventually([&] { return stopped.load(); }));
    EXPECT_FALSE(lcu->connected());
}

// The loop's wait: a wake-up ends the wait in progress (or the next) once, without stopping anything;
// stop ends every wait. Bounds of seconds against waits of half a minute: only a lost wake-up misses them.
TEST(StopEvent, WakeUpEndsOneWaitAndStopEndsThemAll) {
    using steady = std::chrono::steady_clock;
    StopEvent event;
    const auto start = steady::now();
    event.wake();
    EXPECT_FALSE(event.wait_or_wake(30.0));  // woken, not stopped
    EXPECT_FALSE(event.wait_or_wake(0.01));  // the wake-up is used up: this one runs out
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.wake();
    });
    EXPECT_FALSE(event.wait_or_wake(30.0));  // ends with the waker's wake-up
    waker.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    EXPECT_TRUE(event.wait_or_wake(30.0));
    stopper.join();
    EXPECT_TRUE(event.wait(30.0));
    EXPECT_LT(steady::now() - start, std::chrono::seconds(10));

    StopEvent plain;
    plain.wake();
    EXPECT_FALSE(plain.wait(0.01));  // a plain wait ignores wake-ups
}

}  // namespace
}  // namespace kestrova::testing
