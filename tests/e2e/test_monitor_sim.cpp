// The real monitor, on its own thread with the real clock, against the simulated client in another
// process, which enforces the client's 5.0 s swap cooldown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "sim_process.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using sim::harness::ControlClient;
using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;
using ::testing::IsSupersetOf;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";

constexpr std::int64_t kAshe = 22, kAhri = 103, kYasuo = 157, kGaren = 86;

class MonitorWithSim : public ::testing::Test {
  protected:
    // In SetUp, so that names that never load end the test before its body runs.
    void SetUp() override {
        monitor->start();
        ASSERT_TRUE(eventually([&] {
            const auto lines = reports.lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const auto& l) { return l.starts_with("log 已加载"); });
        })) << "the names never loaded";
    }
    ~MonitorWithSim() override { monitor->stop(); }

    static SimLaunch launch(const LocalAppData& local) {
        SimLaunch l;
        l.lockfile = local.lockfile();
        l.swap_cooldown_s = 5.0;  // as the client enforces it
        return l;
    }
    std::shared_ptr<ChampSelectMonitor> make_monitor(MonitorReports& reports_to) {
        DataDragon no_network;
        no_network.base_url = "https://127.0.0.1:9";
        return std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(kestrova::testing::no_processes()),
            std::make_shared<ChampionNameMapper>(cache / "names.json", no_network), reports_to.sink());
    }
    // Enters champion select and waits until the monitor shows the bench. Callers assert the result: a test
    // that went on without the bench would only stall at its next wait.
    [[nodiscard]] ::testing::AssertionResult enter(const std::vector<int>& bench, int mine) {
        sim.control().enter_champ_select({{"bench", bench}, {"champion", mine}});
        if (!reports.wait_for("enter")) {
            return ::testing::AssertionFailure() << "champion select never began";
        }
        if (!eventually([&] { return reports.snapshot().available_champions.size() == bench.size(); })) {
            return ::testing::AssertionFailure()
                   << "the bench never showed " << bench.size() << " champions, but "
                   << reports.snapshot().available_champions.size();
        }
        return ::testing::AssertionSuccess();
    }
    // The player clicks the row that shows `id`.
    [[nodiscard]] ::testing::AssertionResult ask(std::int64_t id) {
        if (index_of(id) < 0) {
            return ::testing::AssertionFailure() << id << " is not on the bench";
        }
        monitor->ask_for(id);
        return ::testing::AssertionSuccess();
    }
    int index_of(std::int64_t id) {
        const auto bench = reports.snapshot().available_champions;
        for (size_t i = 0; i < bench.size(); ++i) {
            if (bench[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int swap_posts(std::int64_t id) { return static_cast<int>(swaps(id).size()); }
    // The swap requests that reached the client, for one champion or all, oldest first.
    std::vector<ControlClient::LoggedRequest> swaps(std::optional<std::int64_t> id = std::nullopt) {
        std::vector<ControlClient::LoggedRequest> found;
        for (auto& r : sim.control().request_log()) {
            if (r.method == "POST" && r.path.starts_with(kSwapPrefix) &&
                (!id || r.path == kSwapPrefix + std::to_string(*id))) {
                found.push_back(std::move(r));
            }
        }
        return found;
    }
    // Waits until the monitor has read `reads` more sessions: the loop has gone on for a while.
    [[nodiscard]] bool session_reads_pass(size_t reads) {
        const size_t before = reports.count("update");
        return eventually([&] { return reports.count("update") >= before + reads; }, 20s);
    }
    // Every swap came at least the client's cooldown after the one before, and none was refused as early.
    void expect_no_early_swap() {
        const auto all = swaps();
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_NE(all[i].status, 409) << all[i].path << " refused: too early";
            if (i > 0 && all[i - 1].status == 204) {
                EXPECT_GE(all[i].arrived - all[i - 1].arrived, 5s) << all[i].path << " came too early";
            }
        }
    }

    LocalAppData local;
    TempDir cache;
    SimProcess sim{launch(local)};
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor = make_monitor(reports);
};

TEST_F(MonitorWithSim, ChampionSelectBeginsAndEndsWithChineseNames) {
    const auto connected = reports.take();
    EXPECT_EQ(connected.at(0), "log 已连接客户端 (端口: " + std::to_string(sim.port()) + ")");
    EXPECT_EQ(connected.at(1), "connection true");
    EXPECT_TRUE(connected.at(2).starts_with("log 已加载 ")) << connected.at(2);

    ASSERT_TRUE(enter({kAshe, kAhri}, kGaren));
    // The poll that showed the bench reports its update after the bench is there: wait for it.
    ASSERT_TRUE(reports.wait_for("update"));
    auto lines = reports.take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"state READY", "log 进入选人阶段", "enter", "update"}));
    const StateSnapshot snapshot = reports.snapshot();
    EXPECT_EQ(snapshot.available_champions, (std::vector<ChampionEntry>{{kAshe, "艾希"}, {kAhri, "阿狸"}}));
    EXPECT_EQ(snapshot.my_champion_name, "盖伦");

    sim.control().set_phase("idle");  // the session answers 404
    ASSERT_TRUE(reports.wait_for("leave"));
    lines = reports.take();
    // Updates and the pictures of the bench may come in between, the pictures even after the end.
    std::erase_if(lines,
                  [](const std::string& line) { return line == "update" || line.starts_with("portrait "); });
    EXPECT_EQ(lines, (std::vector<std::string>{"state IDLE", "log 选人阶段结束", "leave"}));
}

TEST_F(MonitorWithSim, ReadyCheckAcceptedOnceOnlyWhenSwitchedOn) {
    constexpr const char* kReadyCheck = "/lol-matchmaking/v1/ready-check";
    constexpr const char* kAccept = "/lol-matchmaking/v1/ready-check/accept";
    sim.control().set_phase("ready-check");
    // The ready check stays in progress whatever is accepted, so that a second accept would be seen.
    sim.control().post("/faults/session",
                       {{"kind", "raw"}, {"path", kReadyCheck}, {"body", R"({"state":"InProgress"})"}});
    const size_t reads = sim.control().request_log(kSession).size();
    ASSERT_TRUE(eventually([&] { return sim.control().request_log(kSession).size() >= reads + 2; }));
    EXPECT_TRUE(sim.control().request_log(kReadyCheck).empty()) << "asked while the switch is off";

    monitor->set_auto_accept(true);
    ASSERT_TRUE(reports.wait_for("log 已自动接受对局"));
    const size_t looks = sim.control().request_log(kReadyCheck).size();
    ASSERT_TRUE(eventually([&] { return sim.control().request_log(kReadyCheck).size() >= looks + 2; }));
    EXPECT_EQ(sim.control().request_log(kAccept).size(), 1u);
    EXPECT_EQ(reports.count("log 已自动接受对局"), 1u);
}

// The player declines in the client before Kestrova looks: the ready check stays "InProgress" until it
// ends, and Kestrova leaves the player's answer alone. The next ready check is accepted as before.
TEST_F(MonitorWithSim, ReadyCheckThePlayerDeclinedIsNotAccepted) {
    constexpr const char* kReadyCheck = "/lol-matchmaking/v1/ready-check";
    constexpr const char* kAccept = "/lol-matchmaking/v1/ready-check/accept";
    monitor->set_auto_accept(true);
    ASSERT_TRUE(eventually([&] { return !sim.control().request_log(kReadyCheck).empty(); }));
    // Every look waits until the player has answered, so that the answer is always there before it.
    sim.control().post("/faults/hang", {{"path", kReadyCheck}, {"ms", 60000}});
    sim.control().set_phase("ready-check");
    sim.control().post("/player", {{"action", "decline"}});
    ASSERT_EQ(sim.control().state()["ready_check"]["playerResponse"], "Declined");
    const size_t looks = sim.control().request_log(kReadyCheck).size();
    sim.control().post("/faults/release");
    ASSERT_TRUE(eventually([&] { return sim.control().request_log(kReadyCheck).size() >= looks + 2; }));
    EXPECT_TRUE(sim.control().request_log(kAccept).empty()) << "accepted what the player declined";

    // Matchmaking starts over, and then the next match's ready check.
    sim.control().set_phase("idle");
    ASSERT_TRUE(eventually([&] {
        const auto looked = sim.control().request_log(kReadyCheck);
        return looked.back().status == 404;
    }));
    sim.control().set_phase("ready-check");
    ASSERT_TRUE(reports.wait_for("log 已自动接受对局"));
    EXPECT_EQ(sim.control().request_log(kAccept).size(), 1u);
    EXPECT_EQ(sim.control().state()["ready_check"]["playerResponse"], "Accepted");
}

TEST_F(MonitorWithSim, SwapConfirmedThenARequestDuringTheCooldownFiresWhenItEnds) {
    ASSERT_TRUE(enter({kAshe, kAhri, kYasuo}, kGaren));
    ASSERT_TRUE(ask(kAhri));
    ASSERT_TRUE(reports.wait_for("log 已交换: 阿狸"));
    EXPECT_EQ(reports.snapshot().my_champion_name, "阿狸");
    EXPECT_THAT(reports.lines(), IsSupersetOf({"log 交换中: 阿狸...", "state SWAPPING", "state SWAPPED"}));
    EXPECT_EQ(swap_posts(kAhri), 1);

    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ask(kYasuo));
    EXPECT_TRUE(reports.wait_for("state PENDING"));
    ASSERT_TRUE(reports.wait_for("log 已交换: 亚索", 10s));
    const auto waited = std::chrono::steady_clock::now() - clicked;
    EXPECT_GE(waited, 3500ms) << "the cooldown was not waited out";
    EXPECT_EQ(swap_posts(kYasuo), 1);
    expect_no_early_swap();
    ASSERT_TRUE(eventually([&] { return reports.snapshot().state == SwapState::kReady; }));
}

// The client carries the swap out but answers with an error: the next session shows the champion as the
// user's, and that is the end of it; asking again could only be refused.
TEST_F(MonitorWithSim, SwapCarriedOutButAnsweredWithAnErrorCountsAsSwapped) {
    ASSERT_TRUE(enter({kAshe, kAhri}, kGaren));
    sim.control().post("/faults/swap",
                       {{"status", 500}, {"effect", "now"}, {"body", R"({"message":"oops"})"}});
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(session_reads_pass(6));  // well past the half-second retry
    EXPECT_EQ(swap_posts(kAshe), 1);
    const StateSnapshot snapshot = reports.snapshot();
    EXPECT_EQ(snapshot.my_champion_name, "艾希");
    EXPECT_FALSE(snapshot.pending_target);
}

// The user takes the waiting champion by hand in the client while Kestrova waits out the cooldown.
TEST_F(MonitorWithSim, WaitingChampionTakenByHandCountsAsSwapped) {
    ASSERT_TRUE(enter({kAshe, kAhri, kYasuo}, kGaren));
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(ask(kYasuo));
    ASSERT_TRUE(reports.wait_for("state PENDING"));
    sim.control().post("/settings", {{"swap_cooldown_ms", 0}});  // so that the hand swap goes through
    sim.control().post("/player", {{"action", "swap"}, {"champion", kYasuo}});
    ASSERT_TRUE(reports.wait_for("log 已交换: 亚索"));
    const StateSnapshot snapshot = reports.snapshot();
    EXPECT_FALSE(snapshot.pending_target) << "nothing may be asked for it any more";
    EXPECT_EQ(swap_posts(kYasuo), 0);
}

// A swap that falls due while the session read hangs leaves on time: nothing waits for the read, nor for
// a handshake: it goes on the spare connection, open before it was due.
TEST_F(MonitorWithSim, SwapDueWhileTheSessionReadHangsLeavesOnTime) {
    // Idle connections are kept long, as a client may: the spare is then the one made in champion select.
    sim.control().post("/settings", {{"idle_timeout_ms", 60000}});
    ASSERT_TRUE(enter({kAshe, kAhri, kYasuo}, kGaren));
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(ask(kYasuo));
    const auto first = swaps(kAshe);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].answered);
    const auto answered = *first[0].answered;
    // 3.5 s into the cooldown by the client's own log, every session read starts to hang, for longer than
    // the monitor waits for a read that sends nothing (5 s): the second swap falls due in the middle of a
    // read that hangs until about 8.5 s, the earliest a swap that waited for it could leave.
    ASSERT_TRUE(eventually(
        [&] {
            const auto reads = sim.control().request_log(kSession);
            return !reads.empty() && reads.back().arrived >= answered + 3500ms;
        },
        20s));
    sim.control().post("/faults/hang", {{"ms", 8000}, {"path", kSession}});
    ASSERT_TRUE(reports.wait_for("log 已交换: 亚索", 20s));
    const auto second = swaps(kYasuo);
    ASSERT_EQ(second.size(), 1u);
    // The hang was on in time: a read held by it (still unanswered, or answered with the hang's mark,
    // which comes with the answer) had reached the client before the second swap and was not yet answered.
    const auto reads = sim.control().request_log(kSession);
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [&](const auto& read) {
        const bool held = !read.answered || read.fault == "hang";
        return held && read.arrived < second[0].arrived &&
               (!read.answered || *read.answered > second[0].arrived);
    })) << "no session read hung when the second swap reached the client";
    // Due 5 s after the first answer, on a connection other than the held read's, secured before then.
    EXPECT_LT(second[0].arrived - answered, 7s) << "the swap waited for the hanging read";
    EXPECT_LT(second[0].connected, answered + 5s) << "the swap waited for a handshake of its own";
    expect_no_early_swap();
}

// Neither a lost connection (a new token: 401) nor an unreadable session (503s) lets a swap go before the
// client's cooldown allows it. Each swap waits out a cooldown and a reconnection: the waits leave room for
// a loaded machine under a sanitizer, since only earliness is under test.
TEST_F(MonitorWithSim, NoSwapIsEarlyAcrossATokenChangeOrAFailedRead) {
    ASSERT_TRUE(enter({kAshe, kAhri, kYasuo, kGaren + 1}, kGaren));
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(ask(kAhri));  // queued for the cooldown's end

    // Two in a row: one alone, while the stream carries the session, does not end champion select.
    sim.control().post("/faults/session", {{"kind", "raw"}, {"status", 503}, {"body", "{}"}, {"count", 2}});
    ASSERT_TRUE(reports.wait_for("leave"));
    ASSERT_TRUE(eventually([&] { return index_of(kAhri) >= 0; }));
    ASSERT_TRUE(ask(kAhri));  // the target went with the session: ask again
    ASSERT_TRUE(reports.wait_for("log 已交换: 阿狸", 30s));

    reports.take();
    sim.control().post("/token", {{"rewrite_lockfile", true}});
    ASSERT_TRUE(reports.wait_for("log 客户端认证已失效，正在重新连接..."));
    // The line comes before champion select is left: until then the bench is the old connection's.
    ASSERT_TRUE(reports.wait_for("leave"));
    ASSERT_TRUE(eventually([&] { return index_of(kYasuo) >= 0; }, 30s));
    ASSERT_TRUE(ask(kYasuo));
    ASSERT_TRUE(reports.wait_for("log 已交换: 亚索", 30s));
    expect_no_early_swap();
    EXPECT_EQ(swaps().size(), 3u);
}

TEST_F(MonitorWithSim, RefusedSwapIsRetriedHalfASecondLater) {
    ASSERT_TRUE(enter({kAshe, kAhri}, kGaren));
    sim.control().post("/faults/swap", {{"count", 2}, {"status", 500}, {"body", R"({"message":"busy"})"}});
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    EXPECT_EQ(reports.count("log 交换失败(500): busy，0.5s 后重试"), 2u);
    EXPECT_EQ(swap_posts(kAshe), 3);
    const auto posts = swaps(kAshe);
    ASSERT_EQ(posts.size(), 3u);
    for (size_t i = 1; i < posts.size(); ++i) {
        EXPECT_GE(posts[i].arrived - posts[i - 1].arrived, 450ms) << "retried too early";
        EXPECT_LE(posts[i].arrived - posts[i - 1].arrived, 1500ms) << "retried too late";
    }
}

TEST_F(MonitorWithSim, TeammateTakingTheWaitingTargetCancelsIt) {
    ASSERT_TRUE(enter({kAshe, kAhri, kYasuo}, kGaren));
    ASSERT_TRUE(ask(kAshe));
    ASSERT_TRUE(reports.wait_for("log 已交换: 艾希"));
    ASSERT_TRUE(ask(kYasuo));
    // Taken once the click is: a teammate's take that the monitor hears of first leaves nothing to ask for.
    ASSERT_TRUE(reports.wait_for("state PENDING"));  // waits for the cooldown
    sim.control().post("/teammate", {{"action", "take"}, {"champion", kYasuo}});
    ASSERT_TRUE(reports.wait_for("log 亚索 被队友换走，已取消等待"));
    EXPECT_EQ(reports.snapshot().state, SwapState::kReady);
    EXPECT_EQ(swap_posts(kYasuo), 0);
}

// The pictures fetched in one run are kept on disk, whole, one file each, and the next run shows them
// without asking the client for any.
TEST_F(MonitorWithSim, PicturesKeptOnDiskServeTheNextRunWithoutARequest) {
    ASSERT_TRUE(enter({kAshe, kAhri}, kGaren));
    for (const char* line : {"portrait 22", "portrait 103", "portrait 86"}) {
        ASSERT_TRUE(reports.wait_for(line)) << line;
    }
    const fs::path folder = cache / "portraits";
    const std::set<std::string> wanted = {"22.png", "103.png", "86.png"};
    std::set<std::string> files;
    ASSERT_TRUE(eventually([&] {
        files.clear();
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.insert(entry.path().filename().string());
        }
        return std::includes(files.begin(), files.end(), wanted.begin(), wanted.end());
    })) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        EXPECT_TRUE(file.ends_with(".png") && file.find_first_not_of("0123456789") == file.size() - 4)
            << "half-written: " << file;
    }
    EXPECT_EQ(sim.control().request_log("/lol-game-data/assets/v1/champion-icons/22.png").size(), 1u);

    monitor->stop();
    sim.control().set_phase("idle");
    sim.control().clear_requests();
    MonitorReports next_reports;
    auto next_run = make_monitor(next_reports);
    next_run->start();
    sim.control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    for (const char* line : {"portrait 22", "portrait 103", "portrait 86"}) {
        EXPECT_TRUE(next_reports.wait_for(line)) << line;
    }
    next_run->stop();
    for (const auto id : {kAshe, kAhri, kGaren}) {
        const std::string path = "/lol-game-data/assets/v1/champion-icons/" + std::to_string(id) + ".png";
        EXPECT_TRUE(sim.control().requests_to(path).empty()) << path;
    }
}

// Ten pictures that each take the client 3 s: two at a time, and the session is read at its pace all along.
// A read held up behind a picture would wait up to those 3 s; a read due every 200 ms leaves 2 s for a
// loaded machine.
TEST_F(MonitorWithSim, SessionReadsKeepTheirPaceWhileTenPicturesLoadSlowly) {
    constexpr auto kSlow = 3000ms;
    sim.control().portrait_fault({{"kind", "slow"}, {"ms", kSlow.count()}});
    const std::vector<int> bench = {22, 103, 157, 1, 11, 12, 64, 99, 222, 51};
    ASSERT_TRUE(enter(bench, kGaren));
    for (const int id : bench) {
        ASSERT_TRUE(reports.wait_for("portrait " + std::to_string(id), 30s)) << id;
    }
    const auto log = sim.control().request_log();
    std::vector<ControlClient::LoggedRequest> pictures;
    std::vector<std::chrono::steady_clock::time_point> reads;
    for (const auto& request : log) {
        if (request.path.starts_with("/lol-game-data/assets/v1/champion-icons/")) {
            pictures.push_back(request);
        } else if (request.path == kSession && !pictures.empty()) {
            reads.push_back(request.arrived);
        }
    }
    ASSERT_GE(pictures.size(), 10u);
    for (const auto& picture : pictures) {
        const auto at_once = std::count_if(pictures.begin(), pictures.end(), [&](const auto& other) {
            return other.arrived <= picture.arrived && other.answered && *other.answered > picture.arrived;
        });
        EXPECT_LE(at_once, 2) << picture.path;
    }
    for (size_t i = 1; i < reads.size(); ++i) {
        EXPECT_LT(reads[i] - reads[i - 1], kSlow - 1000ms) << "read " << i << " waited for a picture";
    }
    EXPECT_GE(reads.size(), 20u) << "about five reads a second over some 15 s";
}

}  // namespace
}  // namespace kestrova::testing
