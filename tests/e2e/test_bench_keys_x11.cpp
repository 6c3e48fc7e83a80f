// The bench keys on a real X display (Xvfb) beside the simulated client: another window holds the keyboard,
// as the client's does, and Alt+digit pressed as real input (XTEST) asks the client for that bench row's
// champion during champion select, and reaches the other window outside it. A key another program holds
// is left to it, said once, and the others still work.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <cstdlib>

#include "no_processes.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "virtual_display.h"
#include "x_clients.h"

namespace kestrova::testing {
namespace {

using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

constexpr const char* kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";

class BenchKeysOnX11 : public ::testing::Test {
  protected:
    BenchKeysOnX11() {
        // The window itself stays on the offscreen platform: the keys go through their own connection to
        // the display that DISPLAY names, where the test's window holds the keyboard.
        setenv("DISPLAY", display.name().c_str(), 1);
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        sim = std::make_unique<SimProcess>(launch);
        DataDragon offline;
        offline.base_url = "https://127.0.0.1:9";
        monitor = std::make_shared<ChampSelectMonitor>(
            lcu, std::make_shared<ChampionNameMapper>(cache / "names.json", offline), bridge.sink());
    }
    ~BenchKeysOnX11() override {
        if (app) {
            app->close();
        }
        monitor->stop();
        delete app.data();
    }
    void open_window() {
        std::unique_ptr<BenchKeys> keys = desktop_bench_keys();
        ASSERT_NE(keys, nullptr);
        app = new App(monitor, bridge, Desktop::system(), std::move(keys));
        app->show();
        monitor->start();
    }
    void enter(const std::vector<int>& bench) {
        sim->control().enter_champ_select({{"bench", bench}, {"champion", 86}});
        ASSERT_TRUE(wait_until([&] { return in_champ_select(*app) && shown_rows() == bench.size(); }));
    }
    size_t shown_rows() {
        size_t shown = 0;
        for (const BenchRow& row : bench_rows(*app)) {
            shown += row.frame->isHidden() ? 0 : 1;
        }
        return shown;
    }
    std::vector<std::string> swaps() {
        std::vector<std::string> paths;
        for (const auto& request : sim->control().request_log()) {
            if (request.method == "POST" && request.path.starts_with(kSwapPrefix)) {
                paths.push_back(request.path.substr(std::string_view(kSwapPrefix).size()));
            }
        }
        return paths;
    }
    size_t logged(const std::string& text) {
        size_t count = 0;
        for (const QString& line :
             app->findChild<QPlainTextEdit*>("log_textbox")->toPlainText().split('\n')) {
            count += line.endsWith(QString::fromStdString(text)) ? 1 : 0;
        }
        return count;
    }

    VirtualDisplay display;
    KeyboardWindow client_window{display.name()};
    TestKeyboard keyboard{display.name()};
    LocalAppData local;
    TempDir cache;
    std::unique_ptr<SimProcess> sim;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    MonitorBridge bridge;
    std::shared_ptr<ChampSelectMonitor> monitor;
    QPointer<App> app;
};

TEST_F(BenchKeysOnX11, AltTwoAsksForTheSecondRowInChampionSelectAndReachesTheOtherWindowAfter) {
    open_window();
    enter({22, 11, 103});
    keyboard.press_alt_digit(2);
    ASSERT_TRUE(wait_until([&] { return !swaps().empty(); })) << "the press sent no swap request";
    EXPECT_EQ(swaps(), std::vector<std::string>{"11"});
    EXPECT_EQ(client_window.alt_presses(2), 0) << "Kestrova took the press";

    sim->control().set_phase("idle");
    ASSERT_TRUE(wait_until([&] { return !in_champ_select(*app); }));
    keyboard.press_alt_digit(2);
    ASSERT_TRUE(wait_until([&] { return client_window.alt_presses(2) == 1; }))
        << "the key was not given back";
    EXPECT_EQ(swaps(), std::vector<std::string>{"11"});
}

TEST_F(BenchKeysOnX11, KeyAnotherProgramHoldsIsLeftToItAndTheOthersStillWork) {
    const KeyHolder other_program(display.name(), 3);
    open_window();
    enter({22, 11, 103});
    ASSERT_TRUE(wait_until([&] { return logged("快捷键 Alt+3 已被其他程序占用") == 1; }));
    keyboard.press_alt_digit(1);
    ASSERT_TRUE(wait_until([&] { return !swaps().empty(); })) << "Alt+1 sent no swap request";
    EXPECT_EQ(swaps(), std::vector<std::string>{"22"});
    EXPECT_EQ(logged("快捷键 Alt+3 已被其他程序占用"), 1u);
    EXPECT_EQ(logged("快捷键 Alt+1 已被其他程序占用"), 0u);
}

}  // namespace
}  // namespace kestrova::testing
