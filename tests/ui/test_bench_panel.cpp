// The champion-select view: the state texts, the bench rows, and what a click on a row does.
#include <QEnterEvent>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "comma_locale.h"
#include "connector_access.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

using M = ChampSelectMonitor;

class BenchPanelTest : public UiFixture {
  protected:
    // A left click on bench row `index`, on its name.
    void click(int index) { QTest::mouseClick(rows()[static_cast<size_t>(index)].name, Qt::LeftButton); }
    // Lets pending layout requests run, so that geometry is final.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The status bar's and the state label's texts and colours.
    void expect_labels(const char* status, const char* status_color, const char* state_text,
                       const char* state_color) {
        EXPECT_EQ(find("status_label")->text(), status);
        EXPECT_EQ(text_color(find("status_label")), status_color);
        EXPECT_EQ(find("state_label")->text(), state_text);
        EXPECT_EQ(text_color(find("state_label")), state_color);
    }
    // The monitor's current state as the next poll reports it.
    void report_update() {
        MonitorAccess::publish_update(*monitor);
        drain();
    }
    std::vector<std::string> visible_names() {
        std::vector<std::string> shown;
        for (const BenchRow& row : rows()) {
            if (!row.frame->isHidden()) {
                shown.push_back(row.name->text().toStdString());
            }
        }
        return shown;
    }
    // Through a swap and a click in the cooldown after it, checking every label on the way.
    void follow_a_swap_from_ready_to_pending();
    // A row's background where no label covers it.
    static QColor background(const BenchRow& row) {
        return row.frame->grab().toImage().pixelColor(2, row.frame->height() / 2);
    }
};

TEST_F(BenchPanelTest, StateLabelNamesEachState) {
    struct Case {
        SwapState state;
        const char* text;
        const char* color;
    };
    for (const Case& c : {Case{SwapState::kIdle, "状态: 等待选人", "#A0A0A4"},
                          Case{SwapState::kReady, "状态: 就绪", "#4ECDC4"},
                          Case{SwapState::kPending, "状态: 等待冷却", "#FFD93D"},
                          Case{SwapState::kSwapping, "状态: 交换中", "#FF6B6B"},
                          Case{SwapState::kSwapped, "状态: 已交换", "#4ECDC4"}}) {
        SCOPED_TRACE(to_string(c.state));
        say(SwapStateChanged{c.state});
        drain();
        EXPECT_EQ(find("state_label")->text(), c.text);
        EXPECT_EQ(text_color(find("state_label")), c.color);
    }
}

void BenchPanelTest::follow_a_swap_from_ready_to_pending() {
    enter({});
    expect_labels("等待替补席加载...", "#4ECDC4", "状态: 就绪", "#4ECDC4");
    EXPECT_EQ(find("countdown_label")->text(), "42s");
    EXPECT_EQ(find("my_champ_label")->text(), "当前英雄: 盖伦");
    EXPECT_EQ(text_color(find("my_champ_label")), "#4ECDC4");

    show_session({kAshe, kAnnie, kJinx}, kGaren, 0);
    expect_labels("左键选择 / 取消选择", "#4ECDC4", "状态: 就绪", "#4ECDC4");
    EXPECT_EQ(find("countdown_label")->text(), "");

    click(0);
    report_update();
    expect_labels("交换验证中...", "#FF6B6B", "状态: 交换中", "#FF6B6B");

    // The client confirms: the user holds Ashe (still listed on the bench for a moment).
    show_session({kAshe, kAnnie, kJinx}, kAshe, 30);
    tick_at(now);
    report_update();
    expect_labels("已交换: 艾希", "#4ECDC4", "状态: 已交换", "#4ECDC4");
    EXPECT_EQ(find("my_champ_label")->text(), "当前英雄: 艾希");

    show_session({kGaren, kAnnie, kJinx}, kAshe, 29);
    tick_at(now + 1.0);  // back to READY, the cooldown running
    now += 0.7;
    click(1);
    report_update();
    ASSERT_EQ(state(), SwapState::kPending);
    expect_labels("等待: 安妮 (冷却 3.3s)", "#FFD93D", "冷却: 3.3s", "#FFD93D");

    // IDLE leaves both lines as they were: a refresh without a drain, as the cooldown's timer asks for.
    MonitorAccess::swaps_leave(*monitor);
    emit bench_panel()->refresh_due();
    expect_labels("等待: 安妮 (冷却 3.3s)", "#FFD93D", "冷却: 3.3s", "#FFD93D");
}

TEST_F(BenchPanelTest, StatusFollowsTheSwapFromReadyToPending) {
    follow_a_swap_from_ready_to_pending();
}

// Whatever the desktop's locale, the labels write seconds with a full stop.
TEST_F(BenchPanelTest, StatusFollowsTheSwapFromReadyToPendingUnderACommaLocale) {
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma here (scripts/setup makes de_DE.UTF-8)";
    follow_a_swap_from_ready_to_pending();
}

TEST_F(BenchPanelTest, OutsideChampionSelectARefreshChangesNothing) {
    show_session({kAshe, kAnnie});
    EXPECT_EQ(find("status_label")->text(), "正在连接客户端...");
    EXPECT_EQ(find("countdown_label")->text(), "");
    EXPECT_TRUE(rows().empty());
}

TEST_F(BenchPanelTest, RowsAreRedrawnOnlyWhenWhatTheyShowChanges) {
    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);
    const std::vector<std::int64_t> bench = {kAshe, kAnnie, kJinx};
    enter(bench);
    ASSERT_EQ(redrawn.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(redrawn[i][0].toInt(), i);
    }

    // The countdown alone: labels follow, rows stay.
    show_session(bench, kGaren, 41);
    EXPECT_EQ(find("countdown_label")->text(), "41s");
    EXPECT_EQ(redrawn.count(), 3);

    complete_swap(bench, 0);  // bench now Annie, Jinx, Garen
    report_update();
    EXPECT_EQ(redrawn.count(), 6);
    tick_at(now + 1.0);
    click(0);
    report_update();
    ASSERT_EQ(state(), SwapState::kPending);
    EXPECT_EQ(redrawn.count(), 9);

    // The cooldown running down and the countdown moving: both lines change, the rows do not.
    now += 1.0;
    MonitorAccess::store_session(*monitor, make_session({kAnnie, kJinx, kGaren}, kAshe, 20));
    report_update();
    EXPECT_EQ(find("state_label")->text(), "冷却: 3.0s");
    EXPECT_EQ(find("countdown_label")->text(), "20s");
    EXPECT_EQ(redrawn.count(), 9);

    // The cooldown ending changes how the other names look.
    now += 3.5;
    report_update();
    EXPECT_EQ(redrawn.count(), 12);
}

TEST_F(BenchPanelTest, AtMostTenRowsAreShown) {
    enter({kAshe, kAnnie, kJinx, kLux, kTeemo, kYasuo, kAhri, kEzreal, kZed, kSona, kVi, kThresh});
    ASSERT_EQ(rows().size(), size_t{10});
    EXPECT_EQ(visible_names(), (std::vector<std::string>{"艾希", "安妮", "金克丝", "拉克丝", "提莫", "亚索",
                                                         "阿狸", "伊泽瑞尔", "劫", "娑娜"}));
    EXPECT_EQ(rows()[0].key->text(), " 1 ");
    EXPECT_EQ(rows()[9].key->text(), " 10 ");
    EXPECT_EQ(app->findChild<QFrame*>("champ_row_9")->findChild<QLabel*>("champ_name_9")->text(), "娑娜");
}

TEST_F(BenchPanelTest, RowsHideWhenTheBenchShrinksAndComeBackInPlace) {
    enter({kAshe, kAnnie, kJinx, kLux, kTeemo, kYasuo, kAhri, kEzreal});
    settle();
    ASSERT_EQ(rows().size(), size_t{8});
    const QFrame* seventh = rows()[6].frame;
    const QRect seventh_place = seventh->geometry();

    show_session({kAshe, kAnnie, kJinx, kLux, kTeemo, kYasuo});
    EXPECT_EQ(rows().size(), size_t{8});
    EXPECT_TRUE(rows()[6].frame->isHidden());
    EXPECT_TRUE(rows()[7].frame->isHidden());
    EXPECT_EQ(visible_names().size(), size_t{6});

    show_session({kAshe, kAnnie, kJinx, kLux, kTeemo, kYasuo, kZed, kSona});
    settle();
    ASSERT_EQ(rows().size(), size_t{8});
    EXPECT_EQ(rows()[6].frame, seventh);
    EXPECT_FALSE(rows()[6].frame->isHidden());
    EXPECT_FALSE(rows()[7].frame->isHidden());
    EXPECT_EQ(rows()[6].frame->geometry(), seventh_place);
    EXPECT_EQ(rows()[6].name->text(), "劫");
    EXPECT_EQ(rows()[7].name->text(), "娑娜");
}

TEST_F(BenchPanelTest, RowsMarkTheTargetByStateAndDimOthersDuringTheCooldown) {
    struct Look {
        const char* name;
        const char* color;
        bool bold;
        const char* check;
        const char* check_color;
    };
    auto expect_row = [this](int index, const Look& look) {
        SCOPED_TRACE(index);
        const BenchRow row = rows()[static_cast<size_t>(index)];
        EXPECT_EQ(row.name->text(), look.name);
        EXPECT_EQ(text_color(row.name), look.color);
        EXPECT_EQ(row.name->font().bold(), look.bold);
        EXPECT_EQ(row.check->text(), look.check);
        EXPECT_EQ(text_color(row.check), look.check_color);
    };
    const Look plain_annie{"安妮", "#FFFFFF", false, "☐", "#666666"};

    enter({kAshe, kAnnie, kJinx});
    expect_row(0, {"艾希", "#FFFFFF", false, "☐", "#666666"});
    EXPECT_EQ(rows()[0].key->text(), " 1 ");
    EXPECT_EQ(text_color(rows()[0].key), "#888888");

    click(0);
    report_update();
    expect_row(0, {"⟳ 艾希", "#FF6B6B", true, "☑", "#FFD93D"});
    expect_row(1, plain_annie);

    show_session({kAshe, kAnnie, kJinx}, kAshe);
    tick_at(now);
    report_update();
    expect_row(0, {"✓ 艾希", "#4ECDC4", true, "☑", "#FFD93D"});
    expect_row(1, {"安妮", "#888888", false, "☐", "#666666"});  // the cooldown started with the swap

    show_session({kGaren, kAnnie, kJinx}, kAshe);
    tick_at(now + 1.0);
    report_update();
    expect_row(0, {"盖伦", "#888888", false, "☐", "#666666"});
    expect_row(1, {"安妮", "#888888", false, "☐", "#666666"});

    click(1);
    report_update();
    expect_row(1, {"安妮", "#FFD93D", true, "☑", "#FFD93D"});
    expect_row(2, {"金克丝", "#888888", false, "☐", "#666666"});
}

// The bench changed after the rows were drawn: a click asks for the champion its row showed. One who left
// the bench is refused, and the champion that took the row's place is never swapped in instead.
TEST_F(BenchPanelTest, ClickOnARowWhoseChampionLeftTheBenchIsRefused) {
    enter({kAshe, kAnnie, kJinx});
    MonitorAccess::store_session(*monitor, make_session({kAshe, kJinx}, kGaren, kSecondsLeft));  // not drawn
    click(1);  // drawn as Annie, who is gone; Jinx stands at that place now
    EXPECT_EQ(state(), SwapState::kReady);
    EXPECT_EQ(attempts(), 0u);
    click(2);  // Jinx, drawn where she was: still on the bench
    EXPECT_EQ(state(), SwapState::kSwapping);
    EXPECT_EQ(MonitorAccess::pending_target(*monitor)->id, kJinx);
}

// Cooldown running, Annie waiting in PENDING.
class PendingTest : public BenchPanelTest {
  protected:
    void SetUp() override {
        enter({kAshe, kAnnie, kJinx});
        complete_swap({kAshe, kAnnie, kJinx}, 0);  // bench now Annie, Jinx, Garen
        tick_at(now + 1.0);
        report_update();
        ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 0));
        report_update();
        ASSERT_EQ(state(), SwapState::kPending);
        settle();
    }
    std::optional<std::string> pending_name() {
        MonitorAccess::run_intents(*monitor);
        const auto target = MonitorAccess::pending_target(*monitor);
        return target ? std::optional(target->name) : std::nullopt;
    }
};

// The cooldown on screen counts down between the monitor's updates, by a timer that runs only meanwhile.
TEST_F(PendingTest, CooldownCountsDownWithoutUpdatesAndItsTimerStopsWithIt) {
    auto* timer = app->findChild<QTimer*>("cooldown_timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(find("state_label")->text(), "冷却: 4.0s");
    now += 0.5;
    EXPECT_TRUE(wait_until([&] { return find("state_label")->text() == "冷却: 3.5s"; }));
    ASSERT_TRUE(MonitorAccess::cancel(*monitor));
    report_update();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(PendingTest, ClickOnTheWaitingTargetCancelsIt) {
    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);
    // On the name: the row must take the click once, or the second one would register Annie again.
    click(0);
    EXPECT_EQ(state(), SwapState::kReady);
    EXPECT_EQ(pending_name(), std::nullopt);
    EXPECT_EQ(redrawn.count(), 0);  // nothing is drawn during the click
}

// A quick second click arrives as a double click: it is a click like any other, decided on what the first
// one did although no drain came between them. The events are the ones Qt delivers for a real double
// click: press, release, double click, release.
TEST_F(PendingTest, QuickSecondClickCancelsLikeASlowOne) {
    QWidget* name = rows()[1].name;
    QTest::mouseClick(name, Qt::LeftButton);
    ASSERT_EQ(pending_name(), "金克丝");
    QTest::mouseDClick(name, Qt::LeftButton);
    QTest::mouseRelease(name, Qt::LeftButton);
    EXPECT_EQ(state(), SwapState::kReady);
    EXPECT_EQ(pending_name(), std::nullopt);
}

TEST_F(PendingTest, ClickOnAnotherRowChangesTheTarget) {
    QTest::mouseClick(rows()[1].frame, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(state(), SwapState::kPending);
    EXPECT_EQ(pending_name(), "金克丝");
    QTest::mouseClick(rows()[2].key, Qt::LeftButton);
    EXPECT_EQ(pending_name(), "盖伦");
    QTest::mouseClick(rows()[2].check, Qt::RightButton);
    EXPECT_EQ(pending_name(), "盖伦");
}

TEST_F(PendingTest, ClickWhileSwappingDoesNothing) {
    now += 5.0;
    tick_at(now);
    ASSERT_EQ(state(), SwapState::kSwapping);
    report_update();
    const size_t sent = attempts();

    for (int index : {0, 1, 2}) {
        click(index);
    }
    EXPECT_EQ(state(), SwapState::kSwapping);
    EXPECT_EQ(pending_name(), "安妮");
    EXPECT_EQ(attempts(), sent);
}

TEST_F(PendingTest, ClickOutsideChampionSelectDoesNothing) {
    const BenchRow jinx = rows()[1];
    say(LeftChampSelect{});
    drain();
    // Hidden rows take no clicks from a pointer; a click delivered all the same changes nothing.
    QSignalSpy swaps(bench_panel(), &BenchPanel::swap_requested);
    QSignalSpy cancels(bench_panel(), &BenchPanel::cancel_requested);
    QTest::mouseClick(jinx.name, Qt::LeftButton);
    EXPECT_EQ(pending_name(), "安妮");
    EXPECT_EQ(swaps.count() + cancels.count(), 0);
}

// The panel on its own: what a click asks for, decided on the last snapshot it was given.
class LonePanel : public ::testing::Test {
  protected:
    LonePanel() {
        panel.show_champ_select();
        panel.show();
    }
    static std::vector<ChampionEntry> bench() {
        return {{kAshe, "艾希"}, {kAnnie, "安妮"}, {kJinx, "金克丝"}};
    }
    static StateSnapshot snapshot(SwapState state, std::optional<ChampionEntry> pending,
                                  std::optional<ChampionEntry> display) {
        StateSnapshot snapshot;
        snapshot.in_champ_select = true;
        snapshot.available_champions = bench();
        snapshot.state = state;
        snapshot.pending_target = std::move(pending);
        snapshot.display_target = std::move(display);
        return snapshot;
    }
    QWidget* name_of_row(int index) { return bench_rows(panel)[static_cast<size_t>(index)].name; }

    BenchPanel panel{nullptr};
    QSignalSpy swaps{&panel, &BenchPanel::swap_requested};
    QSignalSpy cancels{&panel, &BenchPanel::cancel_requested};
};

TEST_F(LonePanel, AClickAsksForItsRowsChampionUnlessThatChampionWaitsForTheCooldown) {
    const ChampionEntry annie = bench()[1];
    struct Case {
        const char* what;
        SwapState state;
        std::optional<ChampionEntry> pending;
        std::optional<ChampionEntry> display;
        int row;
        Qt::MouseButton button;
        std::optional<int> swap;  // the row asked for
        bool cancel;
    };
    const Case cases[] = {
        {"ready", SwapState::kReady, {}, {}, 1, Qt::LeftButton, 1, false},
        {"the waiting champion's row", SwapState::kPending, annie, {}, 1, Qt::LeftButton, {}, true},
        {"another row during the cooldown", SwapState::kPending, annie, {}, 2, Qt::LeftButton, 2, false},
        {"the target while it swaps", SwapState::kSwapping, annie, annie, 1, Qt::LeftButton, 1, false},
        {"the champion just swapped in", SwapState::kSwapped, {}, annie, 1, Qt::LeftButton, 1, false},
        {"a marked row whose champion does not wait",
         SwapState::kPending,
         {},
         annie,
         1,
         Qt::LeftButton,
         1,
         false},
        {"a right click", SwapState::kPending, annie, {}, 1, Qt::RightButton, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swaps.clear();
        cancels.clear();
        panel.refresh(snapshot(c.state, c.pending, c.display));
        QTest::mouseClick(name_of_row(c.row), c.button);
        ASSERT_EQ(swaps.count(), c.swap ? 1 : 0);
        if (c.swap) {
            EXPECT_EQ(swaps[0][0].toLongLong(), bench()[static_cast<size_t>(*c.swap)].id) << "its champion";
        }
        EXPECT_EQ(cancels.count(), c.cancel ? 1 : 0);
    }
}

// The second press of a double click comes before any snapshot shows what the first one asked for: it
// takes back that champion, as it would once the champion shows as waiting.
TEST_F(LonePanel, TheSecondPressOfADoubleClickTakesBackWhatTheFirstAskedFor) {
    // A stand-in for the monitor: asking for a champion makes it wait for the cooldown, but no snapshot
    // comes to the panel in between.
    StateSnapshot current = snapshot(SwapState::kReady, {}, {});
    panel.refresh(current);
    QObject::connect(&panel, &BenchPanel::swap_requested, [&](std::int64_t champion) {
        current = snapshot(SwapState::kPending, ChampionEntry{champion, ""}, {});
    });
    QObject::connect(&panel, &BenchPanel::cancel_requested,
                     [&] { current = snapshot(SwapState::kReady, {}, {}); });
    QSignalSpy redrawn(&panel, &BenchPanel::row_redrawn);

    QTest::mouseClick(name_of_row(1), Qt::LeftButton);
    QTest::mouseDClick(name_of_row(1), Qt::LeftButton);
    QTest::mouseRelease(name_of_row(1), Qt::LeftButton);
    ASSERT_EQ(swaps.count(), 1);
    EXPECT_EQ(swaps[0][0].toLongLong(), bench()[1].id);
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_EQ(current.state, SwapState::kReady);
    EXPECT_EQ(redrawn.count(), 0);  // deciding draws nothing
}

TEST_F(BenchPanelTest, PointerLightsTheRowWithItsCurrentColours) {
    enter({kAshe, kAnnie, kJinx});
    const BenchRow row = rows()[0];
    const QColor idle = background(row);
    auto send = [](QWidget* target, QEvent::Type type) {
        if (type == QEvent::Enter) {
            QEnterEvent event(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
            QCoreApplication::sendEvent(target, &event);
        } else {
            QEvent event(type);
            QCoreApplication::sendEvent(target, &event);
        }
    };

    send(row.name, QEvent::Enter);
    EXPECT_EQ(background(row), QColor("#1E1E2E"));
    // From the label back onto the frame: still over the row.
    send(row.name, QEvent::Leave);
    EXPECT_EQ(background(row), QColor("#1E1E2E"));
    send(row.frame, QEvent::Leave);
    EXPECT_EQ(background(row), idle);

    // Becoming the target recolours the row at once, under the pointer or not, and hovering uses the
    // target's colours from then on.
    send(row.frame, QEvent::Enter);
    complete_swap({kAshe, kAnnie, kJinx}, 0);
    MonitorAccess::store_session(*monitor, make_session({kAshe, kAnnie, kJinx}, kAshe, kSecondsLeft));
    report_update();
    EXPECT_EQ(background(row), QColor("#2A2D3E"));
    send(row.check, QEvent::Enter);
    EXPECT_EQ(background(row), QColor("#3A3D4E"));
    send(row.frame, QEvent::Leave);
    EXPECT_EQ(background(row), QColor("#2A2D3E"));
}

TEST_F(BenchPanelTest, LeavingChampionSelectResetsTheViewAndReadsTheConnection) {
    struct Case {
        bool connected;
        const char* status;
        const char* color;
    };
    // The same bench in every champion select: each draws it anew, as nothing of the last one is kept.
    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);
    for (const Case& c : {Case{false, "客户端未连接，等待重连...", "#FF6B6B"},
                          Case{true, "已连接客户端，等待下一局选人...", "#4ECDC4"}}) {
        SCOPED_TRACE(c.status);
        if (c.connected) {
            say(ConnectionChanged{ConnectionStatus::kConnected});
            drain();
        }
        redrawn.clear();
        enter({kAshe, kAnnie, kJinx});
        ASSERT_EQ(visible_names().size(), size_t{3});
        EXPECT_EQ(redrawn.count(), 3);

        MonitorAccess::leave_champ_select(*monitor);
        drain();
        EXPECT_EQ(find("status_label")->text(), c.status);
        EXPECT_EQ(text_color(find("status_label")), c.color);
        EXPECT_EQ(find("countdown_label")->text(), "");
        EXPECT_EQ(find("my_champ_label")->text(), "当前英雄: -");
        EXPECT_EQ(find("state_label")->text(), "状态: 等待");
        EXPECT_EQ(text_color(find("state_label")), "#A0A0A4");
        EXPECT_EQ(rows().size(), size_t{3});
        EXPECT_TRUE(visible_names().empty());
    }
    redrawn.clear();
    enter({kAshe, kAnnie, kJinx});
    EXPECT_EQ(visible_names().size(), size_t{3});
    EXPECT_EQ(redrawn.count(), 3);
}

}  // namespace
}  // namespace kestrova::testing
