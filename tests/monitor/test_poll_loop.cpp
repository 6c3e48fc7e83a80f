// The poll loop against a local client: connecting, reconnecting, entering and leaving champion select,
// what the loop waits for, and the monitor thread's life. Most cases drive the loop a turn at a time on
// the test thread, with a clock that moves only when the test moves it; the thread cases run the real
// loop on the real clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "connector_access.h"
#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "local_client.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "monitor_reports.h"
#include "os/platform.h"
#include "process_stats.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

constexpr const char* kSessionPath = "/lol-champ-select/v1/session";
constexpr const char* kSummaryPath = "/lol-game-data/assets/v1/champion-summary.json";
constexpr const char* kReadyCheckPath = "/lol-matchmaking/v1/ready-check";
// A port where nothing listens: a lockfile left by a client that has exited.
constexpr int kNothingListens = 9;
const std::string kNamesFailed = "log 无法加载英雄中文名，将暂时显示英雄编号";

// The user holds 86 in cell 0; 22 and 103 wait on the bench.
const json kSession = {{"timer", {{"adjustedTimeLeftInPhase", 30000}}},
                       {"localPlayerCellId", 0},
                       {"myTeam", {{{"cellId", 0}, {"championId", 86}}}},
                       {"benchChampions", {{{"championId", 22}}, {{"championId", 103}}}},
                       {"benchEnabled", true}};

std::string swap_path(std::int64_t id) {
    return "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id);
}

class PollLoop : public ::testing::Test {
  public:  // the wait table's rows arrange the fixture from outside
    // The monitor's clock reading `t` after the test's start.
    static SteadyTime time(milliseconds t) { return kStart + t; }
    void at(milliseconds t) { now = time(t); }
    // The loop's turn at `t`: what is due starts, and every answer is handled.
    void poll_at(milliseconds t) {
        at(t);
        MonitorAccess::poll(*monitor);
    }
    // The loop's next read of the session (or search for the client): what another thread handed over runs
    // at once, as it does in the woken loop; then the clock moves on to the time that read falls due, and
    // what is due then starts. The local client has no event stream, and the loop's attempts at one fall
    // between the reads: they are the loop's own business, and cost no read.
    void next_poll() {
        MonitorAccess::settle(*monitor);
        if (const auto due = MonitorAccess::next_read(*monitor); due && *due > now.load()) {
            now = *due;
        }
        MonitorAccess::poll(*monitor);
    }
    // Lets the loop take its own turns (sleeping as it does) until `condition` holds; whether it did.
    template <typename Condition>
    bool turn_until(Condition condition) {
        return eventually([&] {
            MonitorAccess::run_once(*monitor);
            return condition();
        });
    }
    // When the loop wakes next, from the test's start; absent when only an answer can wake it.
    std::optional<milliseconds> wake() {
        const std::optional<SteadyTime> wake = MonitorAccess::next_wake(*monitor);
        if (!wake) {
            return std::nullopt;
        }
        return std::chrono::round<milliseconds>(std::max(*wake, kStart) - kStart);
    }
    std::string connected_line() { return "log 已连接客户端 (端口: " + std::to_string(client.port()) + ")"; }
    int session_gets() { return client.count("GET", kSessionPath); }

    static constexpr SteadyTime kStart{std::chrono::hours(1)};

    LocalClient client;
    TempDir cache;
    std::atomic<SteadyTime> now{time(0ms)};
    // The client processes discovery sees: none unless a test lists some.
    std::vector<ProcessInfo> processes;
    std::shared_ptr<LCUConnector> lcu =
        std::make_shared<LCUConnector>([this](ProcessDetails) { return processes; });
    // Data Dragon points where nothing listens: a name load fails at once, without the internet.
    std::shared_ptr<ChampionNameMapper> mapper = std::make_shared<ChampionNameMapper>(
        cache / "names.json", DataDragon{"https://127.0.0.1:9", std::nullopt});
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor =
        std::make_shared<ChampSelectMonitor>(lcu, mapper, reports.sink(), [this] { return now.load(); });
};

TEST_F(PollLoop, ConnectionMadeReportsThenRequestsTheSessionInTheSamePoll) {
    client.write_lockfile();
    client.no_session();
    poll_at(0ms);
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true", kNamesFailed));
    EXPECT_EQ(session_gets(), 1);
    next_poll();
    EXPECT_TRUE(reports.take().empty());
    EXPECT_EQ(session_gets(), 2);
}

// The client's own names come first, and the session is read only once they are there.
TEST_F(PollLoop, NamesFromTheClientAreLoadedBeforeTheFirstSessionRead) {
    client.write_lockfile();
    client.reply("GET", kSummaryPath,
                 {200, R"([{"id":86,"name":"盖伦"},{"id":22,"name":"艾希"},{"id":103,"name":"阿狸"}])"});
    client.session(kSession);
    MonitorAccess::start_due(*monitor);
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true"));
    EXPECT_EQ(wake(), std::nullopt) << "no session read while the names load";
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(wake(), 0ms) << "the names are there: the read is due at once";
    MonitorAccess::poll(*monitor);
    std::vector<std::string> paths;
    for (const auto& request : client.requests()) {
        paths.push_back(request.path);
    }
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_THAT(std::vector(paths.begin(), paths.begin() + 2), ElementsAre(kSummaryPath, kSessionPath));
    // Then the pictures of what the session shows, two at a time: the bench's, then the user's champion.
    const auto icon = [](int id) {
        return "/lol-game-data/assets/v1/champion-icons/" + std::to_string(id) + ".png";
    };
    EXPECT_THAT(std::vector(paths.begin() + 2, paths.begin() + 4), UnorderedElementsAre(icon(22), icon(103)));
    EXPECT_EQ(paths[4], icon(86));
    EXPECT_THAT(reports.take(), ElementsAre("log 已加载 3 个英雄中文名", "state READY", "log 进入选人阶段",
                                            "enter", "update"));
    EXPECT_EQ(MonitorAccess::bench(*monitor), (std::vector<ChampionEntry>{{22, "艾希"}, {103, "阿狸"}}));
    EXPECT_EQ(MonitorAccess::snapshot(*monitor).my_champion_name, "盖伦");
}

TEST_F(PollLoop, ClientAbsentAtStartIsReportedOnce) {
    poll_at(0ms);
    EXPECT_THAT(reports.take(), ElementsAre("connection false"));
    next_poll();
    next_poll();
    EXPECT_TRUE(reports.take().empty());
    EXPECT_EQ(MonitorAccess::was_connected(*monitor), false);
}

TEST_F(PollLoop, FourTransportFailuresKeepTheConnectionAndTheFifthReconnects) {
    client.write_lockfile(kNothingListens);
    const std::string connected = "log 已连接客户端 (端口: " + std::to_string(kNothingListens) + ")";
    poll_at(0ms);
    EXPECT_THAT(reports.take(), ElementsAre(connected, "connection true", kNamesFailed));
    for (int i = 2; i <= 4; ++i) {
        next_poll();
    }
    EXPECT_TRUE(reports.take().empty());
    EXPECT_TRUE(lcu->connected());
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 4);
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端连接中断，正在重新连接...", "connection false"));
    EXPECT_FALSE(lcu->connected());
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 0);
    next_poll();  // the same lockfile is found again: the cycle begins anew
    EXPECT_THAT(reports.take(), ElementsAre(connected, "connection true", kNamesFailed));
}

// A client that runs but will not be read is told once per process, and the window hears why. A client
// whose command line merely lacks the options, and no client at all, are nothing to tell.
TEST_F(PollLoop, UnreadableClientIsToldOncePerProcess) {
    const std::string told = "log 已找到英雄联盟客户端，但读取其启动参数失败：请以管理员身份运行 Kestrova。";
    const auto ux = [](std::uint32_t pid, bool refused, std::vector<std::string> arguments = {}) {
        return ProcessInfo{"LeagueClientUx.exe", std::nullopt, std::move(arguments), pid, refused};
    };
    processes = {ux(400, false, {"LeagueClientUx.exe", "--riotclient-tencent"})};
    poll_at(0ms);
    EXPECT_THAT(reports.take(), ElementsAre("connection false"));
    processes.push_back(ux(500, true));
    next_poll();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre(told, "connection unreadable"));
    processes.push_back(ux(501, true));  // another client process
    next_poll();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre(told));
    processes.clear();  // gone
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("connection false"));
    processes = {ux(501, true)};
    client.write_lockfile();
    client.no_session();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true", kNamesFailed));
}

// A session from a lockfile that the monitor gives up on (no answer five times, or the token refused) is
// followed by the client's command line, though the lockfile's process still runs: its id may belong to
// another process by now.
struct FailedLockfile {
    const char* name;
    bool
        answers;  // the lockfile names the client's port with an old token; else a port where nothing listens
};

class AfterAFailedLockfile : public PollLoop, public ::testing::WithParamInterface<FailedLockfile> {};

TEST_P(AfterAFailedLockfile, TheCommandLineIsReadFirst) {
    const int stale_port = GetParam().answers ? client.port() : kNothingListens;
    client.write_lockfile(stale_port, "old-token");
    client.no_session();
    processes = {{"LeagueClientUx.exe",
                  std::nullopt,
                  {"LeagueClientUx.exe", "--app-port=" + std::to_string(client.port()),
                   "--remoting-auth-token=local-token"},
                  400}};
    poll_at(0ms);
    for (int i = 0; i < ChampSelectMonitor::kFailThreshold && lcu->connected(); ++i) {
        next_poll();
    }
    ASSERT_FALSE(lcu->connected());
    EXPECT_EQ(reports.take().front(), "log 已连接客户端 (端口: " + std::to_string(stale_port) + ")");
    next_poll();
    EXPECT_EQ(lcu->port(), std::to_string(client.port()));
    EXPECT_TRUE(lcu->endpoint() && lcu->endpoint()->token == "local-token");
}

INSTANTIATE_TEST_SUITE_P(Cases, AfterAFailedLockfile,
                         ::testing::Values(FailedLockfile{"NoAnswer", false},
                                           FailedLockfile{"TokenRefused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollLoop, AnyAnswerResetsTheFailureCount) {
    client.write_lockfile();
    client.no_session();
    poll_at(0ms);
    ConnectorAccess::found(*lcu, std::to_string(kNothingListens), "x");
    next_poll();
    next_poll();
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 2);
    ConnectorAccess::found(*lcu, std::to_string(client.port()), "local-token");
    next_poll();
    EXPECT_EQ(MonitorAccess::fail_count(*monitor), 0);
}

TEST_F(PollLoop, TransportFailuresInChampionSelectEndIt) {
    client.write_lockfile();
    client.session(kSession);
    poll_at(0ms);
    reports.take();
    ConnectorAccess::found(*lcu, std::to_string(kNothingListens), "x");
    for (int i = 0; i < 5; ++i) {
        next_poll();
    }
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端连接中断，正在重新连接...", "connection false",
                                            "state IDLE", "log 选人阶段结束", "leave"));
}

TEST_F(PollLoop, RejectedTokenReconnectsWithTheTokenReadAnew) {
    client.write_lockfile();
    client.session(kSession);
    poll_at(0ms);
    reports.take();
    client.set_token("new-token");  // the client restarted with another token
    client.write_lockfile();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 客户端认证已失效，正在重新连接...", "connection false",
                                            "state IDLE", "log 选人阶段结束", "leave"));
    EXPECT_FALSE(lcu->connected());
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true", kNamesFailed, "state READY",
                                            "log 进入选人阶段", "enter", "update"));
    EXPECT_TRUE(client.requests().back().authorized);
}

TEST_F(PollLoop, EnteringAndLeavingChampionSelect) {
    client.write_lockfile();
    client.no_session();
    poll_at(0ms);
    reports.take();
    client.session(kSession);
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("state READY", "log 进入选人阶段", "enter", "update"));
    EXPECT_EQ(MonitorAccess::bench(*monitor).size(), 2u);
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("update"));

    monitor->set_auto_accept(true);
    client.clear_requests();
    client.no_session();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("state IDLE", "log 选人阶段结束", "leave"));
    EXPECT_TRUE(MonitorAccess::bench(*monitor).empty());
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);  // the session, then the ready check
    EXPECT_EQ(requests[1].path, kReadyCheckPath);
}

TEST_F(PollLoop, TwoHundredThatIsNoObjectMeansNoSession) {
    client.write_lockfile();
    client.session(kSession);
    poll_at(0ms);
    for (const char* body : {"[1,2]", "not json", "", "null", "\"text\""}) {
        client.session(kSession);
        next_poll();
        reports.take();
        client.reply("GET", kSessionPath, {200, body});
        next_poll();
        EXPECT_THAT(reports.take(), ElementsAre("state IDLE", "log 选人阶段结束", "leave")) << body;
    }
}

TEST_F(PollLoop, SecondConnectionWithNamesLoadedDoesNotLoadAgain) {
    // A cache file gives the names at the first connection.
    std::ofstream(cache / "names.json") << "{\n  \"86\": \"盖伦\"\n}";
    client.write_lockfile();
    client.no_session();
    poll_at(0ms);
    EXPECT_THAT(reports.take(),
                ElementsAre(connected_line(), "connection true", "log 已加载 1 个英雄中文名"));
    MonitorAccess::mark_disconnected(*monitor);
    lcu->reset();
    reports.take();
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true"));
    EXPECT_EQ(client.count("GET", kSummaryPath), 1);
}

// A session of the wrong shape: the failure is logged, champion select stands with the fields of the
// last good session, nothing reports an update, and the reads go on at champion select's pace.
TEST_F(PollLoop, FailedParseIsLoggedKeepsTheEntryAndTheLoopGoesOn) {
    client.write_lockfile();
    client.session(json{{"myTeam", "broken"}});
    poll_at(0ms);
    EXPECT_THAT(reports.take(), ElementsAre(connected_line(), "connection true", kNamesFailed, "state READY",
                                            "log 进入选人阶段", "enter",
                                            "log 监控异常: 选人会话格式错误: \"myTeam\" 不是数组"));
    EXPECT_TRUE(MonitorAccess::in_champ_select(*monitor));
    EXPECT_EQ(wake(), 200ms);

    client.session(kSession);
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("update"));
    client.session(json{{"benchChampions", 7}});
    next_poll();
    EXPECT_THAT(reports.take(), ElementsAre("log 监控异常: 选人会话格式错误: \"benchChampions\" 不是数组"));
    EXPECT_TRUE(MonitorAccess::in_champ_select(*monitor));
    EXPECT_EQ(MonitorAccess::bench(*monitor).size(), 2u);
    EXPECT_EQ(MonitorAccess::countdown(*monitor), 30);
    EXPECT_EQ(wake(), 600ms);
}

// What the loop waits for after one turn. Each row brings the loop to its state; the measured turn starts
// at 10 s and its answer is handled at 10.3 s, so that a wait counted from the answer shows as such.
struct WaitCase {
    const char* name;
    void (*arrange)(PollLoop&);
    // When the loop wakes next, from the test's start.
    milliseconds wake;
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class WaitTable : public PollLoop, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTable, NextWakeUpAfterATurn) {
    GetParam().arrange(*this);
    at(10s);
    MonitorAccess::start_due(*monitor);
    at(10300ms);
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(wake(), GetParam().wake);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitTable,
    ::testing::Values(
        // The search has no answer: the next is counted from it.
        WaitCase{"ClientNotFound", [](PollLoop&) {}, 13000ms},
        WaitCase{"NoSession",
                 [](PollLoop& t) {
                     t.client.write_lockfile();
                     t.client.no_session();
                     t.poll_at(0ms);
                 },
                 11300ms},
        WaitCase{"InChampionSelect",
                 [](PollLoop& t) {
                     t.client.write_lockfile();
                     t.client.session(kSession);
                     t.poll_at(0ms);
                 },
                 10500ms},
        WaitCase{"TransportFailure",
                 [](PollLoop& t) {
                     t.client.write_lockfile(kNothingListens);
                     t.poll_at(0ms);
                 },
                 11300ms},
        // The fifth failure in a row drops the connection, and the client is looked for again soon.
        WaitCase{"FifthTransportFailure",
                 [](PollLoop& t) {
                     t.client.write_lockfile(kNothingListens);
                     for (const auto time : {0ms, 2000ms, 4000ms, 6000ms}) {
                         t.poll_at(time);
                     }
                 },
                 10500ms},
        WaitCase{"TokenRejected",
                 [](PollLoop& t) {
                     t.client.write_lockfile();
                     t.client.no_session();
                     t.poll_at(0ms);
                     t.client.set_token("new-token");
                 },
                 10500ms}),
    [](const auto& test) { return std::string(test.param.name); });

// A bench swap that waits in PENDING for the cooldown: 22 was swapped in, accepted at 0.1 s, and 86 is
// asked for before the cooldown ends at 5.1 s.
class DueSwap : public PollLoop {
  protected:
    void SetUp() override {
        client.write_lockfile();
        client.session(kSession);
        poll_at(0ms);
        client.reply("POST", swap_path(22), {204, ""});
        client.reply("POST", swap_path(86), {204, ""});
        at(100ms);
        ASSERT_TRUE(MonitorAccess::ask_for(*monitor, MonitorAccess::bench(*monitor).at(0).id));
        ASSERT_TRUE(MonitorAccess::settle(*monitor));  // accepted at 0.1 s: the cooldown counts from here
        json swapped = kSession;
        swapped["myTeam"][0]["championId"] = 22;
        swapped["benchChampions"] = {{{"championId", 86}}, {{"championId", 103}}};
        client.session(swapped);
        poll_at(200ms);
        ASSERT_EQ(MonitorAccess::state(*monitor), SwapState::kSwapped);
        ASSERT_TRUE(MonitorAccess::ask_for(*monitor, MonitorAccess::bench(*monitor).at(0).id));
        ASSERT_EQ(MonitorAccess::state(*monitor), SwapState::kPending);
    }
};

TEST_F(DueSwap, WakesTheLoopBeforeTheNextRead) {
    poll_at(5000ms);  // the next read is due at 5.2 s
    EXPECT_EQ(wake(), 5100ms);
    const int reads = session_gets();
    at(5100ms);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(client.count("POST", swap_path(86)), 1);
    EXPECT_EQ(session_gets(), reads);
}

TEST_F(DueSwap, WakesTheLoopWhileTheSessionReadHangsAndLeavesAtOnce) {
    client.hold("GET", kSessionPath);
    at(5000ms);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(turn_until([&] { return client.waiting() == 1; }));
    EXPECT_EQ(MonitorAccess::requests_under_way(*monitor), 1u);
    EXPECT_EQ(wake(), 5100ms);
    at(5100ms);
    ASSERT_TRUE(turn_until([&] { return client.count("POST", swap_path(86)) == 1; }));
    EXPECT_EQ(client.waiting(), 1) << "the read still hangs";
}

// The swap comes due in the turn in which the window asks the monitor to stop: it does not leave.
TEST_F(DueSwap, DoesNotLeaveInTheTurnOfAStop) {
    at(5100ms);
    MonitorAccess::ask_to_stop(*monitor);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(client.count("POST", swap_path(86)), 0);
}

// The ready check is looked at every second from its last answer, whatever the session read does.
TEST_F(PollLoop, ReadyCheckKeepsItsOwnRhythmWhileTheSessionReadHangs) {
    client.write_lockfile();
    client.no_session();
    poll_at(0ms);
    monitor->set_auto_accept(true);
    poll_at(500ms);  // the switch asks for a look at once
    ASSERT_EQ(client.count("GET", kReadyCheckPath), 1);
    client.hold("GET", kSessionPath);
    at(1000ms);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(turn_until([&] { return client.waiting() == 1; }));
    EXPECT_EQ(wake(), 1500ms);
    at(1500ms);
    ASSERT_TRUE(turn_until([&] { return client.count("GET", kReadyCheckPath) == 2; }));
    EXPECT_EQ(client.waiting(), 1) << "the read still hangs";
}

// The real loop on its own thread, on the real clock.
class MonitorThread : public PollLoop {
  protected:
    MonitorThread() {
        monitor = std::make_shared<ChampSelectMonitor>(lcu, mapper, [this](MonitorEvent event) {
            if (also) {
                also(event);
            }
            reports.sink()(std::move(event));
        });
    }
    ~MonitorThread() override { monitor->stop(); }

    // Sees every event on the monitor's thread before the reports do; set before `start`.
    std::function<void(const MonitorEvent&)> also;

    // The names are known before the loop starts, so that it starts no thread to load them.
    void names_known() {
        std::ofstream(cache / "names.json") << R"({"86": "盖伦"})";
        ASSERT_TRUE(mapper->load_offline());
    }
    // Where the process lists its threads: not under wine, whose /proc is the host's. There getpid() answers
    // the Windows process id, which may name another process of the host, whose threads would be counted.
    static bool threads_countable() {
        return !running_under_wine() && std::filesystem::exists(proc_folder(getpid()) / "task");
    }
    // The thread runs, connected, and its session read hangs at the client.
    void start_with_a_hanging_read() {
        names_known();
        client.write_lockfile();
        client.session(kSession);
        client.hold("GET", kSessionPath);
        monitor->start();
        ASSERT_TRUE(eventually([&] { return client.waiting() == 1; }));
    }
};

TEST_F(MonitorThread, FailureEscapingAPollIsLoggedAndTheLoopGoesOn) {
    client.write_lockfile();
    client.session(json{{"benchChampions", 7}});
    monitor->start();
    ASSERT_TRUE(eventually([&] { return session_gets() >= 3; }));
    monitor->stop();
    const auto lines = reports.take();
    const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("log 监控异常: ") && l.find("benchChampions") != std::string::npos;
    });
    EXPECT_GE(failures, 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "enter"), 1);  // the entry stands
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "update"), 0);
}

TEST_F(MonitorThread, StartWhileRunningMakesNoSecondThread) {
    if (!threads_countable()) {
        GTEST_SKIP() << "no /proc to count threads";
    }
    names_known();
    client.write_lockfile();
    // No champion on it, so no picture is looked for on disk: no other thread comes or goes meanwhile.
    client.session(json{{"benchChampions", json::array()}, {"benchEnabled", true}});
    monitor->start();
    ASSERT_TRUE(eventually([&] { return session_gets() >= 1; }));
    const size_t threads = thread_count();
    const long shares = monitor.use_count();  // the test's and the thread's
    monitor->start();
    EXPECT_LE(thread_count(), threads);
    EXPECT_EQ(monitor.use_count(), shares);
    ASSERT_TRUE(eventually([&] { return session_gets() >= 3; }));  // the one loop goes on
    monitor->stop();
    EXPECT_EQ(reports.count("connection true"), 1u);
}

// The loop sleeps with nothing due but the answer of a read that hangs: stop wakes it, its thread ends,
// and the answer, when it comes, is read by nobody.
TEST_F(MonitorThread, StopEndsTheThreadWhileARequestHangs) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_hanging_read());
    // Counted once the client's server has answered: all its threads are there by then.
    const bool countable = threads_countable();
    const size_t running = countable ? thread_count() : 0;
    const auto begin = std::chrono::steady_clock::now();
    monitor->stop();
    // The ended thread holds no share of the monitor any more, and is gone from the process (where the
    // process's threads can be counted).
    EXPECT_TRUE(eventually(
        [&] { return monitor.use_count() == 1 && (!countable || thread_count() < running); }, 1500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
    EXPECT_FALSE(lcu->connected());
    client.release();
    ASSERT_TRUE(eventually([&] { return client.waiting() == 0; }));
    EXPECT_EQ(client.requests().size(), 1u) << "only the read that hung reached the client";
    EXPECT_EQ(reports.count("enter"), 0u);
}

// Without a client the loop sleeps three seconds between searches: stop cuts that sleep short.
TEST_F(MonitorThread, StopEndsTheThreadWhileTheLoopSleeps) {
    monitor->start();
    ASSERT_TRUE(reports.wait_for("connection false"));
    const auto begin = std::chrono::steady_clock::now();
    monitor->stop();
    EXPECT_TRUE(eventually([&] { return monitor.use_count() == 1; }, 1500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
}

// As a thread exits, the libraries it used free their state for it (the TLS library its random
// generators, for one). stop returns once that is done too: a process that ends right after it must not
// cut that short, or a leak check finds the state neither freed nor held.
TEST_F(MonitorThread, StopReturnsOnceTheThreadHasExited) {
    static std::atomic<bool> exited{false};
    struct SlowExit {
        ~SlowExit() {
            std::this_thread::sleep_for(100ms);  // a slow release, not a wait for anything
            exited = true;
        }
    };
    exited = false;
    std::atomic<bool> touched{false};
    also = [&](const MonitorEvent& event) {
        if (std::holds_alternative<ConnectionChanged>(event)) {
            thread_local SlowExit on_exit;
            touched = true;
        }
    };
    monitor->start();
    ASSERT_TRUE(eventually([&] { return touched.load(); }));
    monitor->stop();
    EXPECT_TRUE(exited);
}

// The old thread has ended: a new one starts and takes up the work, though the stop dropped a read that
// was under way.
TEST_F(MonitorThread, StartAfterAStopDuringAReadReadsAgain) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_hanging_read());
    monitor->stop();
    monitor->stop();  // harmless
    EXPECT_FALSE(lcu->connected());
    client.release();
    ASSERT_TRUE(eventually([&] { return monitor.use_count() == 1; }));
    monitor->start();
    EXPECT_TRUE(eventually([&] { return reports.count("enter") == 1; }));
    EXPECT_GE(session_gets(), 2);
}

// A handler that stops the monitor runs on the monitor thread: stop must not wait for itself.
TEST_F(MonitorThread, StopFromTheMonitorThreadDoesNotWaitForItself) {
    names_known();
    client.write_lockfile();
    client.session(kSession);
    std::atomic<bool> stopped{false};
    std::atomic<std::chrono::steady_clock::duration> took{};
    also = [&](const MonitorEvent& event) {
        if (!std::holds_alternative<StateUpdated>(event) || stopped) {
            return;
        }
        const auto begin = std::chrono::steady_clock::now();
        monitor->stop();
        took = std::chrono::steady_clock::now() - begin;
        stopped = true;
    };
    monitor->start();
    ASSERT_TRUE(eventually([&] { return stopped.load(); }));
    EXPECT_LT(took.load(), 500ms);
    EXPECT_FALSE(lcu->connected());
    EXPECT_TRUE(eventually([&] { return monitor.use_count() == 1; }));  // the loop ended after that turn
}

// In champion select the real loop reads five times a second: each answer is handled as it comes, not
// when the loop's longest sleep runs out. Ten reads take two seconds; the bound leaves room for a slow
// machine, not for one sleep of three seconds.
TEST_F(MonitorThread, ChampionSelectIsReadFiveTimesASecond) {
    names_known();
    client.write_lockfile();
    client.session(kSession);
    monitor->start();
    ASSERT_TRUE(eventually([&] { return session_gets() >= 1; }));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return session_gets() >= 11; }));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s);
}

}  // namespace
}  // namespace kestrova::testing
