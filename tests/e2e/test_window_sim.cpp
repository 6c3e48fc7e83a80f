// The real window over the real monitor, against the simulated client: champion select begins, the rows
// show the bench in Chinese, a mouse click on a row swaps the champion in, and the log tells it in order
// and in colour. Then the client's faults in champion select, one scenario each: it is killed and comes
// back elsewhere, changes its token in the middle of a swap, breaks off its replies, sends malformed
// sessions. Each ends with no lasting extra thread and neither token in the window, any output or the
// names cache.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "monitor_reports.h"
#include "no_processes.h"
#include "process_stats.h"
#include "sim_process.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

// Every text the window shows: labels, row names and the whole log.
std::string all_texts(App& app) {
    std::string texts;
    for (QLabel* label : app.findChildren<QLabel*>()) {
        texts += label->text().toStdString() + "\n";
    }
    if (auto* log = app.findChild<QPlainTextEdit*>("log_textbox")) {
        texts += log->toPlainText().toStdString();
    }
    return texts + app.windowTitle().toStdString();
}

class WindowWithSim : public ::testing::Test {
  public:  // the fault scenarios drive the fixture from outside
    WindowWithSim() : threads_at_start(thread_count()) {
        start_sim();
        DataDragon offline;
        offline.base_url = "https://127.0.0.1:9";
        monitor = std::make_shared<ChampSelectMonitor>(
            lcu, std::make_shared<ChampionNameMapper>(cache / "names.json", offline),
            reports.sink_after(bridge.sink()));
        app = new App(monitor, bridge);
        app->show();
        monitor->start();
    }
    ~WindowWithSim() override {
        if (app) {
            app->close();
        }
        monitor->stop();
        delete app.data();
    }

    // A new simulator that writes the lockfile; the one before is kept, so that its output can be searched.
    void start_sim() {
        if (sim) {
            earlier_sims.push_back(std::move(sim));
        }
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        sim = std::make_unique<SimProcess>(launch);
        tokens.push_back(local.token());
    }
    QLabel* label(const char* name) { return app->findChild<QLabel*>(name); }
    std::string text(const char* name) { return label(name)->text().toStdString(); }
    // Every bench row made so far, shown or hidden.
    std::vector<BenchRow> rows() { return bench_rows(*app); }
    // Each log line's text after its time stamp, with the colour it is drawn in.
    std::vector<std::pair<std::string, std::string>> log_lines() {
        const QTextDocument* document = app->findChild<QPlainTextEdit*>("log_textbox")->document();
        std::vector<std::pair<std::string, std::string>> lines;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const std::string line = block.text().toStdString();
            if (line.size() < 11) {
                continue;
            }
            const std::string color =
                block.begin().fragment().charFormat().foreground().color().name().toUpper().toStdString();
            lines.emplace_back(line.substr(11), color);  // "[HH:MM:SS] " is 11 bytes
        }
        return lines;
    }
    // How many log lines read `text` in `color`.
    size_t logged(const std::string& text, const std::string& color) {
        const auto lines = log_lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::pair{text, color}));
    }
    // Not one token in any label, the log or the title, nor in any output or the names cache.
    void expect_no_token_anywhere() {
        std::vector<std::string> texts = outputs();
        texts.push_back(all_texts(*app));
        for (const std::string& token : tokens) {
            ASSERT_FALSE(token.empty());
            for (const std::string& text : texts) {
                EXPECT_EQ(text.find(token), std::string::npos) << "a token appears: " << text.substr(0, 200);
            }
        }
    }

    // Whether some log line starts with `prefix` and is drawn in `color`.
    bool logged_starting(const std::string& prefix, const std::string& color) {
        const auto lines = log_lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.first.starts_with(prefix) && line.second == color;
        });
    }
    bool logged_starting(const std::string& prefix) {
        const auto lines = log_lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.first.starts_with(prefix); });
    }
    // Enters champion select with `bench` and waits for the window to show it.
    void enter(const std::vector<int>& bench, int mine) {
        sim->control().enter_champ_select({{"bench", bench}, {"champion", mine}});
        ASSERT_TRUE(wait_until([&] { return in_champ_select(*app) && shown_rows() == bench.size(); }));
    }
    // Rows are kept for reuse: those beyond the bench are hidden.
    size_t shown_rows() {
        const std::vector<BenchRow> all = rows();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(),
                                                 [](const BenchRow& row) { return !row.frame->isHidden(); }));
    }
    // The names cache's text, and every line each simulator printed.
    std::vector<std::string> outputs() {
        std::vector<std::string> texts;
        for (SimProcess* each : all_sims()) {
            const auto lines = each->lines();
            texts.insert(texts.end(), lines.begin(), lines.end());
        }
        std::ifstream in(cache / "names.json");
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return texts;
    }
    std::vector<SimProcess*> all_sims() {
        std::vector<SimProcess*> every;
        for (const auto& each : earlier_sims) {
            every.push_back(each.get());
        }
        every.push_back(sim.get());
        return every;
    }

    size_t threads_at_start;
    LocalAppData local;
    TempDir cache;
    // Every token a simulator was started with or changed to.
    std::vector<std::string> tokens;
    std::vector<std::unique_ptr<SimProcess>> earlier_sims;
    std::unique_ptr<SimProcess> sim;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    MonitorBridge bridge;
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor;
    QPointer<App> app;
};

TEST_F(WindowWithSim, ClickOnABenchRowSwapsTheChampionIn) {
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    sim->control().enter_champ_select({{"bench", {22, 11, 103}}, {"champion", 86}});
    ASSERT_TRUE(
        wait_until([&] { return rows().size() == 3 && rows()[2].name->text().toStdString() == "阿狸"; }));
    EXPECT_EQ(rows()[0].name->text().toStdString(), "艾希");
    EXPECT_EQ(text("my_champ_label"), "当前英雄: 盖伦");
    EXPECT_EQ(app->windowTitle().toStdString(), "Kestrova - 选人中");

    QTest::mouseClick(rows()[0].name, Qt::LeftButton);
    // The click itself asks the client: the session below shows the swap whether or not it was asked for.
    const std::string swap_path = "/lol-champ-select/v1/session/bench/swap/22";
    ASSERT_TRUE(wait_until([&] {
        const auto asked = sim->control().request_log(swap_path);
        return !asked.empty() && asked[0].status.has_value();
    })) << "the click sent no swap request";
    const auto asked = sim->control().request_log(swap_path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "POST");
    EXPECT_EQ(asked[0].status, 204);
    // A client that has handed Ashe over but still lists her on the bench for a moment: her row is the
    // one marked while the swap shows.
    sim->control().post(
        "/faults/session",
        {{"kind", "raw"},
         {"body", nlohmann::json{{"timer", {{"adjustedTimeLeftInPhase", 40000}}},
                                 {"localPlayerCellId", 0},
                                 {"myTeam", {{{"cellId", 0}, {"championId", 22}}}},
                                 {"benchChampions", {{{"championId", 22}}, {{"championId", 86}}}},
                                 {"benchEnabled", true}}
                      .dump()}});
    ASSERT_TRUE(wait_until([&] { return rows()[0].name->text().toStdString() == "✓ 艾希"; }));
    EXPECT_EQ(text("status_label"), "已交换: 艾希");
    EXPECT_EQ(text("my_champ_label"), "当前英雄: 艾希");
    EXPECT_EQ(rows()[1].name->text().toStdString(), "盖伦");
    EXPECT_TRUE(rows()[2].frame->isHidden());

    ASSERT_TRUE(wait_until([&] { return log_lines().size() >= 6; }));
    // Qt's offscreen platform has no desktop to take the bench keys from.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"已连接客户端 (端口: " + std::to_string(sim->port()) + ")", "#4ECDC4"},
        {"已加载 166 个英雄中文名", "#4ECDC4"},
        {"进入选人阶段", "#CCCCCC"},
        {"快捷键不可用：当前桌面不支持全局快捷键", "#CCCCCC"},
        {"交换中: 艾希...", "#CCCCCC"},
        {"已交换: 艾希", "#4ECDC4"},
    };
    auto lines = log_lines();
    lines.resize(expected.size());
    EXPECT_EQ(lines[0], expected[0]);
    EXPECT_TRUE(lines[1].first.starts_with("已加载 ")) << lines[1].first;
    EXPECT_EQ(lines[1].second, "#4ECDC4");
    for (size_t i = 2; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << i;
    }
}

// Whether `portrait` shows a picture whose background is `colour`: read inside its rounded corner, where
// the simulator's pictures have no ink.
bool shows_colour(QLabel* portrait, const sim::harness::ControlClient::Rgb& colour) {
    if (portrait->pixmap().isNull()) {
        return false;
    }
    const QColor seen = portrait->grab().toImage().pixelColor(4, 4);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    return near(seen.red(), colour.r) && near(seen.green(), colour.g) && near(seen.blue(), colour.b);
}

// The rows show the client's pictures, told by their colour; a picture that is missing, broken or too large
// leaves its row as it was, with its name, and the window goes on. One kind of failure each round, for the
// bench's second champion, with champions not seen before (each is fetched once a run).
TEST_F(WindowWithSim, RowsShowTheClientsPicturesAndWhatCannotBeShownLeavesItsRowAlone) {
    struct Round {
        const char* fault;
        int shown;
        int left_out;
        int mine;
    };
    for (const Round& round :
         {Round{"missing", 22, 103, 86}, Round{"corrupt", 157, 1, 11}, Round{"oversized", 12, 64, 99}}) {
        SCOPED_TRACE(round.fault);
        sim->control().portrait_fault({{"kind", round.fault}, {"ids", {round.left_out}}});
        ASSERT_NO_FATAL_FAILURE(enter({round.shown, round.left_out}, round.mine));
        const auto shown = sim->control().portrait(round.shown).colour;
        EXPECT_TRUE(wait_until([&] { return shows_colour(rows()[0].portrait, shown); }));
        EXPECT_TRUE(wait_until([&] {
            return !app->findChild<QLabel*>("my_champ_portrait")->pixmap().isNull();
        })) << "the user's own champion's picture";
        // The failed picture was answered, and two session reads later the monitor has long given up on it
        // (Data Dragon, where it would look next, refuses at once here).
        const std::string path =
            "/lol-game-data/assets/v1/champion-icons/" + std::to_string(round.left_out) + ".png";
        ASSERT_TRUE(wait_until([&] {
            const auto asked = sim->control().request_log(path);
            return asked.size() == 1 && asked[0].answered.has_value();
        }));
        EXPECT_EQ(sim->control().request_log(path)[0].fault, std::string("portrait-") + round.fault);
        const size_t reads = sim->control().request_log("/lol-champ-select/v1/session").size();
        ASSERT_TRUE(wait_until(
            [&] { return sim->control().request_log("/lol-champ-select/v1/session").size() >= reads + 2; }));
        EXPECT_TRUE(rows()[1].portrait->pixmap().isNull());
        EXPECT_EQ(rows()[1].name->text().toStdString(), reports.snapshot().available_champions[1].name);
        sim->control().post("/faults/clear");
        sim->control().set_phase("idle");
        ASSERT_TRUE(wait_until([&] { return !in_champ_select(*app); }));
    }
    EXPECT_FALSE(logged_starting("界面异常"));
}

// The client crashes in champion select and comes back on another port with another token.
void client_killed_and_back_elsewhere(WindowWithSim& t) {
    const int first_port = t.sim->port();
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    EXPECT_EQ(text_color(t.label("status_label")), "#4ECDC4");
    ASSERT_NO_FATAL_FAILURE(t.enter({22, 103}, 86));

    // A crash: its lockfile stays behind, and is not taken again, its process being gone.
    t.sim->stop(SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !in_champ_select(*t.app); }));
    EXPECT_EQ(t.app->windowTitle().toStdString(), "Kestrova");
    ASSERT_TRUE(wait_until([&] { return t.logged("客户端连接中断，正在重新连接...", "#FF6B6B") > 0; }));
    // With the lockfile gone too, the window keeps its not-connected text until a client is back.
    std::filesystem::remove(t.local.lockfile());
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "客户端未连接，等待重连..."; }));
    EXPECT_EQ(text_color(t.label("status_label")), "#FF6B6B");
    EXPECT_EQ(t.text("my_champ_label"), "当前英雄: -");

    t.start_sim();
    ASSERT_NE(t.sim->port(), first_port);
    ASSERT_TRUE(wait_until([&] {
        return t.logged("已连接客户端 (端口: " + std::to_string(t.sim->port()) + ")", "#4ECDC4") > 0;
    }));
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    EXPECT_EQ(text_color(t.label("status_label")), "#4ECDC4");
    ASSERT_NO_FATAL_FAILURE(t.enter({157}, 1));
    EXPECT_EQ(t.rows()[0].name->text().toStdString(), "亚索");
    EXPECT_EQ(t.text("my_champ_label"), "当前英雄: 安妮");
}

// The token changes while the client holds back its answer to a swap, and the session shows the swap
// only once the monitor has connected anew: the old attempt's late answer changes nothing it shows.
void token_changed_in_the_middle_of_a_swap(WindowWithSim& t) {
    const std::string swap_path = "/lol-champ-select/v1/session/bench/swap/22";
    ASSERT_NO_FATAL_FAILURE(t.enter({22, 103}, 86));
    t.sim->control().post("/faults/swap", {{"count", 1}, {"answer_delay_ms", 2000}, {"effect", "late"}});
    QTest::mouseClick(t.rows()[0].name, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !t.sim->control().requests_to(swap_path).empty(); }));
    const auto reply = t.sim->control().post("/token", {{"rewrite_lockfile", true}});
    t.tokens.push_back(reply.at("token").get<std::string>());
    ASSERT_TRUE(wait_until([&] { return t.logged("客户端认证已失效，正在重新连接...", "#CCCCCC") > 0; }));
    ASSERT_TRUE(wait_until([&] { return t.logged("进入选人阶段", "#CCCCCC") == 2; }));  // back in, new token
    t.sim->control().post("/faults/swap/release");

    // The late answer goes out (the client logs its status then); two session reads later it has long
    // been taken.
    long long answered_us = 0;
    ASSERT_TRUE(wait_until([&] {
        const auto swaps = t.sim->control().requests_to(swap_path);
        if (swaps.empty() || swaps.front()["answered_us"].is_null()) {
            return false;
        }
        answered_us = swaps.front()["answered_us"].get<long long>();
        return true;
    }));
    ASSERT_TRUE(wait_until([&] {
        const auto reads = t.sim->control().requests_to("/lol-champ-select/v1/session");
        return std::count_if(reads.begin(), reads.end(), [&](const nlohmann::json& read) {
                   return !read["answered_us"].is_null() && read["arrived_us"].get<long long>() > answered_us;
               }) >= 2;
    }));
    ASSERT_TRUE(wait_until([&] { return t.text("my_champ_label") == "当前英雄: 艾希"; }))
        << "the client carried out the swap";
    const auto snapshot = t.reports.snapshot();
    EXPECT_EQ(snapshot.state, SwapState::kReady);
    EXPECT_FALSE(snapshot.pending_target);
    EXPECT_FALSE(t.logged_starting("已交换: 艾希"));
    EXPECT_FALSE(t.logged_starting("交换失败"));

    // Champion select ends while connected.
    t.sim->control().set_phase("idle");
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "已连接客户端，等待下一局选人..."; }));
    EXPECT_EQ(text_color(t.label("status_label")), "#4ECDC4");
    EXPECT_EQ(t.text("state_label"), "状态: 等待");
    EXPECT_GT(t.logged("选人阶段结束", "#CCCCCC"), 0u);
}

// Five broken replies in a row: the connection is dropped, champion select ends on the window, and the
// next read finds the client again, still in champion select.
void replies_broken_off_five_times(WindowWithSim& t) {
    ASSERT_NO_FATAL_FAILURE(t.enter({22, 103}, 86));
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "左键选择 / 取消选择"; }));
    // The pictures first: a broken-off picture would use up one of the five.
    ASSERT_TRUE(wait_until([&] {
        const auto rows = t.rows();
        return !rows[0].portrait->pixmap().isNull() && !rows[1].portrait->pixmap().isNull() &&
               !t.app->findChild<QLabel*>("my_champ_portrait")->pixmap().isNull();
    }));
    const size_t lines_before = t.log_lines().size();
    t.sim->control().post("/faults/truncate", {{"count", 5}});
    ASSERT_TRUE(wait_until([&] { return !in_champ_select(*t.app); }));
    EXPECT_EQ(t.app->windowTitle().toStdString(), "Kestrova");
    ASSERT_TRUE(wait_until([&] { return in_champ_select(*t.app); }));
    ASSERT_TRUE(wait_until([&] { return t.text("status_label") == "左键选择 / 取消选择"; }));
    const auto lines = t.log_lines();
    ASSERT_GT(lines.size(), lines_before);
    const std::pair<std::string, std::string> lost{"客户端连接中断，正在重新连接...", "#FF6B6B"};
    EXPECT_EQ(lines[lines_before], lost) << "the first line after the faults were armed";
    EXPECT_EQ(t.logged("进入选人阶段", "#CCCCCC"), 2u);
}

void malformed_sessions(WindowWithSim& t) {
    ASSERT_NO_FATAL_FAILURE(t.enter({22, 103}, 86));
    ASSERT_EQ(t.rows()[1].name->text().toStdString(), "阿狸");

    // Wrong types: a readable failure in red on every read, and the bench stays.
    t.sim->control().post("/faults/session", {{"kind", "wrong-types"}});
    ASSERT_TRUE(wait_until([&] { return t.logged_starting("监控异常: 选人会话格式错误", "#FF6B6B"); }));
    EXPECT_TRUE(in_champ_select(*t.app));
    EXPECT_EQ(t.rows()[0].name->text().toStdString(), "艾希");
    EXPECT_EQ(t.text("status_label"), "左键选择 / 取消选择");

    // A body that is not JSON at all counts as no session: champion select ends on the window.
    t.sim->control().post("/faults/clear", nlohmann::json::object());
    t.sim->control().post("/faults/session", {{"kind", "raw"}, {"body", R"({"timer":{"adjustedTimeLeftIn)"}});
    ASSERT_TRUE(wait_until([&] { return !in_champ_select(*t.app); }));
    EXPECT_EQ(t.text("status_label"), "已连接客户端，等待下一局选人...");
    EXPECT_TRUE(t.rows().empty() || t.rows()[0].frame->isHidden());

    // A huge bench is read whole, and its last champion can be asked for.
    std::vector<nlohmann::json> bench;
    for (int i = 0; i < 100000; ++i) {
        bench.push_back({{"championId", 1 + i % 160}});
    }
    t.sim->control().post("/faults/clear", nlohmann::json::object());
    t.sim->control().post(
        "/faults/session",
        {{"kind", "raw"},
         {"body", nlohmann::json{{"benchChampions", bench}, {"benchEnabled", true}}.dump()}});
    ASSERT_TRUE(wait_until([&] { return t.reports.snapshot().available_champions.size() == 100000; }));
    t.monitor->ask_for(bench.back()["championId"].get<std::int64_t>());
    EXPECT_TRUE(t.reports.wait_for("state SWAPPING"));
}

struct FaultScenario {
    const char* name;
    void (*run)(WindowWithSim&);
};

class ClientFault : public WindowWithSim, public ::testing::WithParamInterface<FaultScenario> {
  protected:
    // What every fault leaves: no token anywhere, and, once the window and the monitor are gone, no extra
    // thread.
    void TearDown() override {
        expect_no_token_anywhere();
        app->close();
        monitor->stop();
        delete app.data();
        EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_at_start + 4; }))
            << "threads left behind";
    }
};

TEST_P(ClientFault, ShowsItsLinesAndLeavesNothingBehind) {
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    InChampionSelect, ClientFault,
    ::testing::Values(FaultScenario{"KilledAndBackElsewhere", client_killed_and_back_elsewhere},
                      FaultScenario{"TokenChangedInTheMiddleOfASwap", token_changed_in_the_middle_of_a_swap},
                      FaultScenario{"RepliesBrokenOffFiveTimes", replies_broken_off_five_times},
                      FaultScenario{"MalformedSessions", malformed_sessions}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that crashed left its lockfile behind: its process is gone, and nothing listens on its port.
// That is no client, and the window never says it is connected. The client its launcher starts next
// writes no lockfile, and is found through its command line.
TEST(WindowWithLeftoverLockfile, NeverConnectsToItAndFindsTheClientByItsCommandLine) {
    LocalAppData local;
    TempDir cache;
    const pid_t gone = [] {
        const ChildProcess reaped(built_program("tests/support/idle_child"), {});
        return reaped.pid();
    }();
    std::filesystem::create_directories(local.lockfile().parent_path());
    std::ofstream(local.lockfile()) << "LeagueClient:" << gone << ":" << sim::harness::free_port()
                                    << ":old-token:https";

    // The machine's real process listing, narrowed to the client this test starts; it counts the
    // listings (two to a search: one for lockfiles, one for command lines).
    struct Listing {
        std::atomic<pid_t> client{0};
        std::atomic<int> count{0};
    };
    const auto listing = std::make_shared<Listing>();
    auto lcu = std::make_shared<LCUConnector>([listing](ProcessDetails details) {
        ++listing->count;
        std::vector<ProcessInfo> ours = list_client_processes(details);
        std::erase_if(ours,
                      [&](const ProcessInfo& p) { return static_cast<pid_t>(p.pid) != listing->client; });
        return ours;
    });
    DataDragon offline;
    offline.base_url = "https://127.0.0.1:9";
    MonitorBridge bridge;
    auto monitor = std::make_shared<ChampSelectMonitor>(
        lcu, std::make_shared<ChampionNameMapper>(cache / "names.json", offline), bridge.sink());
    QPointer<App> app = new App(monitor, bridge);
    struct Closing {
        QPointer<App>& app;
        ChampSelectMonitor& monitor;
        ~Closing() {
            if (app) {
                app->close();
            }
            monitor.stop();
            delete app.data();
        }
    } closing{app, *monitor};
    app->show();
    monitor->start();
    const auto status = [&] { return app->findChild<QLabel*>("status_label")->text().toStdString(); };
    const auto log = [&] {
        return app->findChild<QPlainTextEdit*>("log_textbox")->toPlainText().toStdString();
    };

    ASSERT_TRUE(wait_until([&] { return listing->count >= 4; }));  // two searches
    EXPECT_EQ(status(), "客户端未连接，等待重连...");
    EXPECT_EQ(log().find("已连接客户端"), std::string::npos) << log();
    EXPECT_EQ(log().find("客户端连接中断"), std::string::npos) << log();
    EXPECT_EQ(log().find("读取其启动参数失败"), std::string::npos) << "no client runs: " << log();

    SimLaunch launch;
    const int port = sim::harness::free_port();
    launch.arguments = {"--app-port=" + std::to_string(port), "--remoting-auth-token=Tok3n-from_args"};
    launch.executable_name = "LeagueClientUx.exe";
    SimProcess sim(launch);
    std::filesystem::remove(sim.executable_lockfile());  // this client writes none
    listing->client = sim.pid();
    ASSERT_TRUE(wait_until([&] { return status() == "已连接客户端，等待进入大乱斗选人..."; }));
    EXPECT_NE(log().find("已连接客户端 (端口: " + std::to_string(port) + ")"), std::string::npos) << log();
}

}  // namespace
}  // namespace kestrova::testing
