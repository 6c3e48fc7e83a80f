// The window: its frame, the status bar, the bridge from the monitor's threads, and closing.
#include <gmock/gmock.h>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "connector_access.h"
#include "ui/widgets/toggle_switch.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

// The committed icon: in the clone the build was made from, or where KESTROVA_SOURCE_DIR says when the
// tests run on another machine than the one that built them.
QString committed_icon() {
    return qEnvironmentVariable("KESTROVA_SOURCE_DIR", QStringLiteral(KESTROVA_SOURCE_DIR)) + "/lol.ico";
}

using ::testing::ElementsAre;

// The log's lines without their time stamps.
std::vector<std::string> log_messages(App& app) {
    const QStringList lines = app.findChild<QPlainTextEdit*>("log_textbox")->toPlainText().split('\n');
    std::vector<std::string> messages;
    for (const QString& line : lines) {
        if (!line.isEmpty()) {
            messages.push_back(line.mid(QStringLiteral("[00:00:00] ").size()).toStdString());
        }
    }
    return messages;
}

class AppTest : public UiFixture {};

TEST_F(AppTest, StartsAsAFixedSizeWindowWaitingForTheClient) {
    EXPECT_EQ(app->windowTitle(), "Kestrova-Dovrin");
    EXPECT_EQ(app->size(), QSize(700, 580));
    EXPECT_EQ(app->minimumSize(), QSize(700, 580));
    EXPECT_EQ(app->maximumSize(), QSize(700, 580));
    EXPECT_FALSE(app->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(find("status_label")->text(), "正在连接客户端...");
    EXPECT_EQ(find("countdown_label")->text(), "");
    EXPECT_EQ(find("my_champ_label")->text(), "当前英雄: -");
    EXPECT_EQ(find("state_label")->text(), "状态: 等待");
    EXPECT_FALSE(find<ToggleSwitch>("auto_accept_switch")->isChecked());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(log_messages(*app).empty());
}

// The window takes lol.ico from the program's folder when it can read it, and otherwise says nothing.
TEST_F(AppTest, IconComesFromBesideTheProgram) {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("lol.ico");
    struct Case {
        const char* what;
        std::optional<QByteArray> content;
        int sizes;
    };
    QFile real(committed_icon());
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    for (const Case& c : {Case{"missing", std::nullopt, 0}, Case{"not an image", QByteArray(4000, 'x'), 0},
                          Case{"ours", real.readAll(), 7}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(beside);
        if (c.content) {
            QFile file(beside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        App window(monitor, bridge);
        QFile::remove(beside);
        EXPECT_EQ(window.windowIcon().availableSizes().size(), c.sizes);
        EXPECT_TRUE(window.findChild<QPlainTextEdit*>("log_textbox")->toPlainText().isEmpty());
    }
}

TEST_F(AppTest, CommittedIconHoldsEverySize) {
    QImageReader reader(committed_icon());
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::vector<int> sizes;
    do {
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), image.height());
        sizes.push_back(image.width());
    } while (reader.jumpToNextImage());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 128, 256));
}

TEST_F(AppTest, ConnectionReportsSetTheStatusLine) {
    using enum ConnectionStatus;
    struct Case {
        ConnectionStatus status;
        const char* text;
        const char* color;
    };
    for (const Case& c : {Case{kConnected, "已连接客户端，等待进入大乱斗选人...", "#4ECDC4"},
                          Case{kDisconnected, "客户端未连接，等待重连...", "#FF6B6B"},
                          Case{kClientUnreadable, "无法读取客户端，请以管理员身份运行", "#FF6B6B"},
                          Case{kConnected, "已连接客户端，等待进入大乱斗选人...", "#4ECDC4"}}) {
        say(ConnectionChanged{c.status});
        drain();
        EXPECT_EQ(find("status_label")->text(), c.text);
        EXPECT_EQ(text_color(find("status_label")), c.color);
    }
}

TEST_F(AppTest, ReportsAreHandledInTheOrderTheyCame) {
    say(ConnectionChanged{ConnectionStatus::kDisconnected});
    say(LogLine{"第一条", log_level("第一条")});
    say(EnteredChampSelect{});
    // In champion select the status line belongs to champion select: this report changes nothing.
    say(ConnectionChanged{ConnectionStatus::kConnected});
    say(LogLine{"第二条", log_level("第二条")});
    drain();

    EXPECT_EQ(find("status_label")->text(), "客户端未连接，等待重连...");
    EXPECT_EQ(app->windowTitle(), "Kestrova - 选人中");
    // The offscreen platform has no bench keys, and the first champion select says so.
    EXPECT_THAT(log_messages(*app),
                ElementsAre("第一条", "快捷键不可用：当前桌面不支持全局快捷键", "第二条"));

    // Out of champion select it counts again.
    say(LeftChampSelect{});
    say(ConnectionChanged{ConnectionStatus::kConnected});
    drain();
    EXPECT_EQ(find("status_label")->text(), "已连接客户端，等待进入大乱斗选人...");
}

TEST_F(AppTest, ManyUpdatesInOneDrainRefreshOnce) {
    enter({kAshe, kAnnie});
    QSignalSpy refreshes(app, &App::refreshed);
    for (int i = 0; i < 5; ++i) {
        MonitorAccess::publish_update(*monitor);
    }
    say(LogLine{"中间的消息", log_level("中间的消息")});
    MonitorAccess::publish_update(*monitor);
    drain();
    EXPECT_EQ(refreshes.count(), 1);
    drain();
    EXPECT_EQ(refreshes.count(), 1);
}

// A report wakes the window's thread: the next pass of its event loop handles it, with no timer to wait
// for, and the window sleeps otherwise.
TEST_F(AppTest, AReportIsHandledOnTheNextPassOfTheEventLoop) {
    say(LogLine{"消息", log_level("消息")});
    QCoreApplication::processEvents();
    EXPECT_THAT(log_messages(*app), ElementsAre("消息"));
}

// However many reports come at once, from another thread, one drain takes them all and refreshes once.
TEST_F(AppTest, ABurstOfReportsIsOneDrainWithOneRefresh) {
    QSignalSpy refreshes(app, &App::refreshed);
    std::thread monitor_thread([this] {
        for (int i = 0; i < 100; ++i) {
            MonitorAccess::publish_update(*monitor);
            say(LogLine{"消息 " + std::to_string(i), log_level("消息 " + std::to_string(i))});
        }
    });
    monitor_thread.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes.count(), 1);
    ASSERT_EQ(log_messages(*app).size(), 100u);
    EXPECT_EQ(log_messages(*app).back(), "消息 99");
}

// A handler that throws on one event costs that event only: the failure is logged and the drains go on.
TEST_F(AppTest, AFailingHandlerIsLoggedAndTheDrainsGoOn) {
    QObject::connect(&bridge, &MonitorBridge::log_line, app, [](const LogLine& line) {
        if (line.text == "坏的") {
            throw std::runtime_error("坏了");
        }
    });
    say(LogLine{"坏的", LogLevel::kInfo});
    say(LogLine{"之后", LogLevel::kInfo});
    // Left to the window's own event loop.
    ASSERT_TRUE(wait_until([this] { return log_messages(*app).size() == 3; }));
    EXPECT_THAT(log_messages(*app), ElementsAre("坏的", "界面异常: 坏了", "之后"));
    say(LogLine{"再之后", LogLevel::kInfo});
    EXPECT_TRUE(wait_until([this] { return log_messages(*app).size() == 4; }));
}

TEST_F(AppTest, ReportsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                say(LogLine{std::to_string(t) + ":" + std::to_string(i),
                            log_level(std::to_string(t) + ":" + std::to_string(i))});
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    drain();
    const std::vector<std::string> messages = log_messages(*app);
    ASSERT_EQ(messages.size(), size_t{kThreads * kEach});
    std::vector<int> next(kThreads, 0);
    for (const std::string& message : messages) {
        const int thread = std::stoi(message.substr(0, message.find(':')));
        EXPECT_EQ(std::stoi(message.substr(message.find(':') + 1)), next[static_cast<size_t>(thread)]++);
    }
}

TEST_F(AppTest, ReportsAfterTheWindowIsGoneAreHarmless) {
    delete app.data();
    std::thread late([this] {
        say(LogLine{"太晚了", log_level("太晚了")});
        say(SwapStateChanged{SwapState::kReady});
        MonitorAccess::publish_update(*monitor);
        say(ConnectionChanged{ConnectionStatus::kDisconnected});
        say(EnteredChampSelect{});
        say(LeftChampSelect{});
    });
    late.join();
}

TEST_F(AppTest, SwitchLogsAtOnceAheadOfQueuedReports) {
    say(LogLine{"排队的消息", log_level("排队的消息")});
    auto* toggle = find<ToggleSwitch>("auto_accept_switch");

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    MonitorAccess::run_intents(*monitor);
    EXPECT_TRUE(MonitorAccess::auto_accept_enabled(*monitor));
    EXPECT_THAT(log_messages(*app), ElementsAre("已开启自动接受"));

    drain();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    MonitorAccess::run_intents(*monitor);
    EXPECT_FALSE(MonitorAccess::auto_accept_enabled(*monitor));
    EXPECT_THAT(log_messages(*app), ElementsAre("已开启自动接受", "排队的消息", "已关闭自动接受"));
}

// Whenever the window becomes active, a stray Space must not flip the switch; Tab still reaches it.
TEST_F(AppTest, SpaceOnTheActivatedWindowLeavesTheSwitchAloneAndTabReachesIt) {
    auto* toggle = find<ToggleSwitch>("auto_accept_switch");
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app));
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : app.data(), Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(MonitorAccess::auto_accept_enabled(*monitor));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), toggle);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
}

// The columns: each its minimum (300 and 380) and half of the 20 pixels to spare, less the panels' padding.
TEST_F(AppTest, ColumnsShareTheSpareWidthEqually) {
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QFrame>("bench_panel")->width(), 310 - 15);
    EXPECT_EQ(find<QFrame>("log_panel")->width(), 390 - 15);
}

TEST_F(AppTest, SwitchIsAnAccessibleCheckBox) {
    auto* toggle = find<ToggleSwitch>("auto_accept_switch");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), "自动接受对局");
    EXPECT_FALSE(accessible->state().checked);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(accessible->state().checked);

    // A screen reader flips it through its toggle action, which must reach the monitor as a click does.
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(accessible->state().checked);
    EXPECT_FALSE(MonitorAccess::auto_accept_enabled(*monitor));
    EXPECT_THAT(log_messages(*app), ElementsAre("已开启自动接受", "已关闭自动接受"));
}

TEST_F(AppTest, ChampionSelectKeepsTheWindowOnTopWithoutMovingIt) {
    app->move(40, 30);
    const QRect geometry = app->geometry();
    app->showMinimized();

    say(EnteredChampSelect{});
    drain();
    EXPECT_TRUE(bench_panel()->in_champ_select());
    EXPECT_FALSE(app->isMinimized());
    EXPECT_TRUE(app->isVisible());
    // The window system's own window, not only the widget's record of the flag.
    ASSERT_NE(app->windowHandle(), nullptr);
    EXPECT_TRUE(app->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(app->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(app->geometry(), geometry);
    EXPECT_EQ(app->windowTitle(), "Kestrova - 选人中");

    say(LeftChampSelect{});
    drain();
    EXPECT_FALSE(bench_panel()->in_champ_select());
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(app->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(app->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(app->geometry(), geometry);
    EXPECT_EQ(app->windowTitle(), "Kestrova");
}

// Champion select brings the window up without the keyboard: the player may be typing in the client's chat.
TEST_F(AppTest, ChampionSelectLeavesTheKeyboardWithTheWindowThatHadIt) {
    app->showMinimized();
    QLineEdit chat;
    chat.setWindowTitle("chat");
    chat.show();
    chat.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chat));
    chat.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &chat);

    say(EnteredChampSelect{});
    drain();
    drain();
    EXPECT_FALSE(app->isMinimized());
    EXPECT_TRUE(app->isVisible());
    // Qt's offscreen platform never activates a window it restores, so the focus checks below hold here
    // either way; Qt on Windows shows without activating only a window that asks for it.
    EXPECT_TRUE(app->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeWindow(), &chat);
    EXPECT_EQ(QApplication::focusWidget(), &chat);
}

TEST_F(AppTest, ClosingTwiceStopsTheMonitorAndDestroysTheWindowOnce) {
    ConnectorAccess::found(*lcu, "1", "token");
    ASSERT_TRUE(lcu->connected());

    // A report from before the close: its drain waits in the event loop, ahead of the window's removal.
    say(LogLine{"关闭之前", log_level("关闭之前")});
    QSignalSpy log_changes(find<QPlainTextEdit>("log_textbox"), &QPlainTextEdit::textChanged);

    EXPECT_TRUE(app->close());
    EXPECT_FALSE(lcu->connected());  // stopping the monitor resets its connector
    EXPECT_FALSE(app->isVisible());
    EXPECT_FALSE(app.isNull());  // removed only once control is back in the event loop
    // A second request, as the system may send while the window goes.
    QCloseEvent again;
    QCoreApplication::sendEvent(app, &again);

    // The drain after closing handles nothing, neither the report from before nor one from after.
    say(LogLine{"关闭之后", log_level("关闭之后")});
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app.isNull());
    EXPECT_EQ(log_changes.count(), 0);
}

TEST_F(AppTest, TheWindowsCloseButtonClosesTheSameWay) {
    ConnectorAccess::found(*lcu, "1", "token");
    EXPECT_TRUE(app->close());
    EXPECT_FALSE(lcu->connected());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app.isNull());
}

}  // namespace
}  // namespace kestrova::testing
