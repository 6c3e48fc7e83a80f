// The real window over the real monitor, against the simulated client: champion select begins, the rows
// show the bench in Chinese, a mouse click on a row swaps the champion in, and the log tells it in order
// and in colour.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <csignal>

#include "no_processes.h"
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
  protected:
    WindowWithSim() {
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        sim = std::make_unique<SimProcess>(launch);
        ChampionNameMapper::Options offline;
        offline.datadragon_url = "https://127.0.0.1:9";
        monitor = std::make_shared<ChampSelectMonitor>(
            lcu, std::make_shared<ChampionNameMapper>(cache / "names.json", offline));
        app = new App(lcu, monitor);
        app->show();
        monitor->start();
    }
    ~WindowWithSim() override {
        if (app) {
            AppAccess::close(*app);
        }
        monitor->stop();
        delete app.data();
    }

    QLabel* label(const char* name) { return app->findChild<QLabel*>(name); }
    std::string text(const char* name) { return label(name)->text().toStdString(); }
    const std::vector<ChampionRow>& rows() {
        return BenchPanelAccess::champ_rows(AppAccess::bench_panel(*app));
    }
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
    // Not one of `tokens` in any label, the log or the title.
    void expect_not_shown(const std::vector<std::string>& tokens) {
        const std::string shown = all_texts(*app);
        for (const std::string& token : tokens) {
            ASSERT_FALSE(token.empty());
            EXPECT_EQ(shown.find(token), std::string::npos) << "a token is shown";
        }
    }

    LocalAppData local;
    TempDir cache;
    std::unique_ptr<SimProcess> sim;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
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

    ASSERT_TRUE(wait_until([&] { return log_lines().size() >= 5; }));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"已连接客户端 (端口: " + std::to_string(sim->port()) + ")", "#4ECDC4"},
        {"已加载 166 个英雄中文名", "#4ECDC4"},
        {"进入选人阶段", "#CCCCCC"},
        {"交换中: 艾希...", "#CCCCCC"},
        {"已交换: 艾希", "#4ECDC4"},
    };
    auto lines = log_lines();
    lines.resize(5);
    EXPECT_EQ(lines[0], expected[0]);
    EXPECT_TRUE(lines[1].first.starts_with("已加载 ")) << lines[1].first;
    EXPECT_EQ(lines[1].second, "#4ECDC4");
    for (size_t i = 2; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << i;
    }
}

TEST_F(WindowWithSim, ConnectionLossAndTokenChangeInChampionSelectShowTheirLinesButNeverTheToken) {
    const std::string first_token = local.token();
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    EXPECT_EQ(text_color(label("status_label")), "#4ECDC4");
    sim->control().enter_champ_select({{"bench", {22, 103}}, {"champion", 86}});
    ASSERT_TRUE(wait_until([&] { return AppAccess::in_champ_select(*app); }));

    // Five broken replies in a row: the connection is dropped and champion select ends on the window,
    // then the next poll finds the client again, still in champion select.
    sim->control().post("/faults/truncate", {{"count", 5}});
    ASSERT_TRUE(wait_until([&] { return !AppAccess::in_champ_select(*app); }));
    EXPECT_EQ(app->windowTitle().toStdString(), "Kestrova");
    ASSERT_TRUE(wait_until([&] { return AppAccess::in_champ_select(*app); }));
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "左键选择 / 取消选择"; }));

    // The client's token changes: the old credentials are refused, the lockfile gives the new one.
    const auto reply = sim->control().post("/token", {{"rewrite_lockfile", true}});
    const std::string second_token = reply.at("token").get<std::string>();
    ASSERT_TRUE(wait_until([&] { return logged("进入选人阶段", "#CCCCCC") == 3; }));

    // Champion select ends while connected.
    sim->control().set_phase("idle");
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "已连接客户端，等待下一局选人..."; }));
    EXPECT_EQ(text_color(label("status_label")), "#4ECDC4");
    EXPECT_EQ(text("state_label"), "状态: 等待");

    EXPECT_GT(logged("客户端连接中断，正在重新连接...", "#FF6B6B"), 0u);
    EXPECT_GT(logged("选人阶段结束", "#CCCCCC"), 0u);
    EXPECT_GT(logged("客户端认证已失效，正在重新连接...", "#CCCCCC"), 0u);
    expect_not_shown({first_token, second_token});
}

TEST_F(WindowWithSim, ClientKilledInChampionSelectAndBackElsewhereWithANewToken) {
    const std::string first_token = local.token();
    const int first_port = sim->port();
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    sim->control().enter_champ_select({{"bench", {22, 103}}, {"champion", 86}});
    ASSERT_TRUE(wait_until([&] { return AppAccess::in_champ_select(*app); }));

    // Killed, and its lockfile gone with it, so that the window keeps its not-connected text until a
    // client is back. (A lockfile left behind is tried again 0.2 s after each loss, too briefly to
    // look at; the monitor's own tests cover that case.)
    sim->stop(SIGKILL);
    std::filesystem::remove(local.lockfile());
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "客户端未连接，等待重连..."; }));
    EXPECT_EQ(text_color(label("status_label")), "#FF6B6B");
    EXPECT_EQ(app->windowTitle().toStdString(), "Kestrova");
    EXPECT_EQ(text("my_champ_label"), "当前英雄: -");

    SimLaunch launch;
    launch.lockfile = local.lockfile();
    sim = std::make_unique<SimProcess>(launch);
    const std::string second_token = local.token();
    ASSERT_NE(sim->port(), first_port);
    ASSERT_TRUE(wait_until(
        [&] { return logged("已连接客户端 (端口: " + std::to_string(sim->port()) + ")", "#4ECDC4") > 0; }));
    ASSERT_TRUE(wait_until([&] { return text("status_label") == "已连接客户端，等待进入大乱斗选人..."; }));
    EXPECT_EQ(text_color(label("status_label")), "#4ECDC4");
    sim->control().enter_champ_select({{"bench", {157}}, {"champion", 1}});
    ASSERT_TRUE(
        wait_until([&] { return rows().size() >= 1 && rows()[0].name->text().toStdString() == "亚索"; }));
    EXPECT_EQ(text("my_champ_label"), "当前英雄: 安妮");

    EXPECT_GT(logged("客户端连接中断，正在重新连接...", "#FF6B6B"), 0u);
    expect_not_shown({first_token, second_token});
}

TEST_F(WindowWithSim, MalformedSessionIsAnErrorLineAndTheBenchStays) {
    sim->control().enter_champ_select({{"bench", {22, 103}}, {"champion", 86}});
    ASSERT_TRUE(
        wait_until([&] { return rows().size() == 2 && rows()[1].name->text().toStdString() == "阿狸"; }));

    sim->control().post("/faults/session", {{"kind", "wrong-types"}});
    ASSERT_TRUE(wait_until([&] {
        const auto lines = log_lines();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) {
            return line.first.starts_with("监控异常: ") && line.second == "#FF6B6B";
        });
    }));
    EXPECT_TRUE(AppAccess::in_champ_select(*app));
    EXPECT_EQ(rows()[0].name->text().toStdString(), "艾希");
    EXPECT_EQ(text("status_label"), "左键选择 / 取消选择");

    // A body that is not JSON at all counts as no session: champion select ends on the window.
    sim->control().post("/faults/clear", nlohmann::json::object());
    sim->control().post("/faults/session", {{"kind", "raw"}, {"body", R"({"timer":{"adjustedTimeLeftIn)"}});
    ASSERT_TRUE(wait_until([&] { return !AppAccess::in_champ_select(*app); }));
    EXPECT_EQ(text("status_label"), "已连接客户端，等待下一局选人...");
    EXPECT_TRUE(rows().empty() || rows()[0].frame->isHidden());
}

}  // namespace
}  // namespace kestrova::testing
