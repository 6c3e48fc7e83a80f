// The bench keys in the window: Alt+1 … Alt+0 taken for champion select alone, each press doing what a
// click on its row does, and the log telling the player of them. The keys come from a source of the
// test's own, which presses from a thread of its own as the X11 source does.
#include <gmock/gmock.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <thread>

#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

using ::testing::ElementsAre;

// What the window did with the test's key source.
struct KeyBoard {
    BenchKeys::Pressed pressed;       // while taken
    BenchKeys::Pressed last_pressed;  // kept after a release, for a press that comes too late
    std::vector<int> busy;            // rows whose keys another program holds
    int takes = 0;

    bool taken() const { return static_cast<bool>(pressed); }
};

class FakeBenchKeys final : public BenchKeys {
  public:
    explicit FakeBenchKeys(std::shared_ptr<KeyBoard> board) : _board(std::move(board)) {}
    std::vector<int> take(Pressed pressed) override {
        if (_board->taken()) {
            return {};
        }
        ++_board->takes;
        _board->pressed = pressed;
        _board->last_pressed = std::move(pressed);
        return _board->busy;
    }
    void release() override { _board->pressed = nullptr; }
    bool handle_native_message(const void*) override { return false; }

  private:
    std::shared_ptr<KeyBoard> _board;
};

std::vector<std::string> log_messages(App& app) {
    std::vector<std::string> messages;
    for (const QString& line : app.findChild<QPlainTextEdit*>("log_textbox")->toPlainText().split('\n')) {
        if (!line.isEmpty()) {
            messages.push_back(line.mid(QStringLiteral("[00:00:00] ").size()).toStdString());
        }
    }
    return messages;
}

// The lines about the keys, in order.
std::vector<std::string> key_lines(App& app) {
    std::vector<std::string> lines;
    for (const std::string& line : log_messages(app)) {
        if (line.starts_with("快捷键")) {
            lines.push_back(line);
        }
    }
    return lines;
}

constexpr const char* kHint = "快捷键: Alt+1 … Alt+0 选择替补席第 1 … 10 位";

class BenchKeysTest : public UiFixture {
  protected:
    BenchKeysTest() { reopen(Desktop::system(), std::make_unique<FakeBenchKeys>(board)); }

    // Row `row`'s key is pressed, on the key source's thread, and the window takes the press in.
    void press(int row, const BenchKeys::Pressed& pressed) {
        std::thread([&] { pressed(row); }).join();
        drain();
    }
    void press(int row) {
        ASSERT_TRUE(board->taken());
        press(row, board->pressed);
    }
    void leave() {
        MonitorAccess::leave_champ_select(*monitor);
        drain();
    }
    void report_update() {
        MonitorAccess::publish_update(*monitor);
        drain();
    }

    std::shared_ptr<KeyBoard> board = std::make_shared<KeyBoard>();
};

// Each key against the bench as the window shows it: what its press asked the monitor for.
TEST_F(BenchKeysTest, EachKeyDoesWhatAClickOnItsRowDoes) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> bench;
        bool annie_waits;  // Annie, first on the bench, waits in PENDING
        int row;
        std::optional<std::int64_t> asked;
        bool cancelled;
    };
    const std::vector<std::int64_t> three{kAshe, kAnnie, kJinx};
    const std::vector<std::int64_t> ten{kAshe,  kAnnie, kJinx,   kLux, kTeemo,
                                        kYasuo, kAhri,  kEzreal, kZed, kSona};
    const std::vector<std::int64_t> eleven{kAshe, kAnnie,  kJinx, kLux,  kTeemo, kYasuo,
                                           kAhri, kEzreal, kZed,  kSona, kVi};
    for (const Case& c : {
             Case{"Alt+1 asks for the first row", three, false, 1, kAshe, false},
             Case{"Alt+3 asks for the third row", three, false, 3, kJinx, false},
             Case{"Alt+4 with three rows shown does nothing", three, false, 4, std::nullopt, false},
             Case{"Alt+0 asks for the tenth row", ten, false, 10, kSona, false},
             Case{"Alt+0 with eleven on the bench asks for the tenth", eleven, false, 10, kSona, false},
             Case{"the waiting row's key takes it back", three, true, 1, std::nullopt, true},
             Case{"another row's key while one waits asks for that one", three, true, 2, kJinx, false},
         }) {
        SCOPED_TRACE(c.what);
        enter(c.bench);
        if (c.annie_waits) {
            // Ashe swapped in: the bench is Annie, Jinx, Garen and the cooldown runs; Annie waits for it.
            complete_swap(c.bench, 0);
            tick_at(now + 1.0);
            report_update();
            ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 0));
            report_update();
            ASSERT_EQ(state(), SwapState::kPending);
        }
        QSignalSpy asked(bench_panel(), &BenchPanel::swap_requested);
        QSignalSpy cancelled(bench_panel(), &BenchPanel::cancel_requested);
        press(c.row);
        ASSERT_EQ(asked.count(), c.asked ? 1 : 0);
        MonitorAccess::run_intents(*monitor);
        if (c.asked) {
            EXPECT_EQ(asked[0][0].toLongLong(), *c.asked);
            EXPECT_EQ(MonitorAccess::pending_target(*monitor)->id, *c.asked);
        }
        EXPECT_EQ(cancelled.count(), c.cancelled ? 1 : 0);
        if (c.cancelled) {
            EXPECT_EQ(state(), SwapState::kReady);
        }
        MonitorAccess::drop_jobs(*monitor);
        leave();
        now += 10.0;  // the next case starts with the cooldown over
    }
}

// The keys belong to Kestrova only while champion select lasts and the client is connected; a press that
// was on its way when champion select ended does nothing.
TEST_F(BenchKeysTest, KeysAreHeldOnlyDuringChampionSelect) {
    EXPECT_FALSE(board->taken());
    enter({kAshe, kAnnie});
    EXPECT_TRUE(board->taken());
    leave();
    EXPECT_FALSE(board->taken());

    QSignalSpy asked(bench_panel(), &BenchPanel::swap_requested);
    press(1, board->last_pressed);
    EXPECT_EQ(asked.count(), 0) << "a press after champion select";

    enter({kAshe, kAnnie});
    EXPECT_TRUE(board->taken());
    say(ConnectionChanged{ConnectionStatus::kDisconnected});
    drain();
    EXPECT_FALSE(board->taken()) << "the connection lost";
    say(ConnectionChanged{ConnectionStatus::kConnected});
    drain();
    EXPECT_TRUE(board->taken()) << "connected again in the same champion select";

    app->close();
    EXPECT_FALSE(board->taken()) << "the close";
    EXPECT_EQ(board->takes, 3);
}

// The hint once a run; each key another program holds once a champion select.
TEST_F(BenchKeysTest, LogTellsOfTheKeysOnceARunAndOfBusyKeysOnceAChampionSelect) {
    board->busy = {2, 10};
    enter({kAshe, kAnnie});
    const char* busy_2 = "快捷键 Alt+2 已被其他程序占用";
    const char* busy_0 = "快捷键 Alt+0 已被其他程序占用";
    EXPECT_THAT(key_lines(*app), ElementsAre(kHint, busy_2, busy_0));

    say(ConnectionChanged{ConnectionStatus::kDisconnected});
    say(ConnectionChanged{ConnectionStatus::kConnected});
    drain();
    EXPECT_THAT(key_lines(*app), ElementsAre(kHint, busy_2, busy_0)) << "the same champion select";

    leave();
    board->busy = {2};
    enter({kAshe, kAnnie});
    EXPECT_THAT(key_lines(*app), ElementsAre(kHint, busy_2, busy_0, busy_2)) << "the next one";

    leave();
    board->busy = {};
    enter({kAshe, kAnnie});
    EXPECT_THAT(key_lines(*app), ElementsAre(kHint, busy_2, busy_0, busy_2));
}

// A desktop without global keys (Wayland, offscreen) says so, once a run.
TEST_F(BenchKeysTest, DesktopWithoutKeysSaysSoOnce) {
    reopen(Desktop::system(), nullptr);
    for (int select = 0; select < 2; ++select) {
        enter({kAshe, kAnnie});
        leave();
    }
    EXPECT_THAT(key_lines(*app), ElementsAre("快捷键不可用：当前桌面不支持全局快捷键"));
}

}  // namespace
}  // namespace kestrova::testing
