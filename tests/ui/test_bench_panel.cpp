// The champion-select view: the state texts, the bench rows, and what a click on a row does.
#include <QEnterEvent>
#include <QFrame>
#include <QMouseEvent>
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
    BenchPanel& panel() { return AppAccess::bench_panel(*app); }
    const std::vector<ChampionRow>& rows() { return BenchPanelAccess::champ_rows(panel()); }
    int row_updates() { return BenchPanelAccess::row_update_count(panel()); }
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
        monitor->on_update();
        drain();
    }
    std::vector<std::string> visible_names() {
        std::vector<std::string> shown;
        for (const ChampionRow& row : rows()) {
            if (!row.frame->isHidden()) {
                shown.push_back(row.name->text().toStdString());
            }
        }
        return shown;
    }
    // Through a swap and a click in the cooldown after it, checking every label on the way.
    void follow_a_swap_from_ready_to_pending();
    // A row's background where no label covers it.
    static QColor background(const ChampionRow& row) {
        return row.frame->grab().toImage().pixelColor(2, row.frame->height() / 2);
    }
};

TEST_F(BenchPanelTest, StateLabelNamesEachState) {
    struct Case {
        MonitorState state;
        const char* text;
        const char* color;
    };
    for (const Case& c : {Case{MonitorState::kIdle, "状态: 等待选人", "#A0A0A4"},
                          Case{MonitorState::kReady, "状态: 就绪", "#4ECDC4"},
                          Case{MonitorState::kPending, "状态: 等待冷却", "#FFD93D"},
                          Case{MonitorState::kSwapping, "状态: 交换中", "#FF6B6B"},
                          Case{MonitorState::kSwapped, "状态: 已交换", "#4ECDC4"}}) {
        SCOPED_TRACE(to_string(c.state));
        monitor->on_state_change(c.state);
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

    BenchPanelAccess::select_row(panel(), 0);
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
    BenchPanelAccess::select_row(panel(), 1);
    report_update();
    ASSERT_EQ(state(), MonitorState::kPending);
    expect_labels("等待: 安妮 (冷却 3.3s)", "#FFD93D", "冷却: 3.3s", "#FFD93D");

    // IDLE leaves both lines as they were.
    MonitorAccess::swaps_leave(*monitor);
    AppAccess::refresh_ui(*app);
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
    const std::vector<std::int64_t> bench = {kAshe, kAnnie, kJinx};
    enter(bench);
    EXPECT_EQ(row_updates(), 3);

    // The countdown alone: labels follow, rows stay.
    show_session(bench, kGaren, 41);
    EXPECT_EQ(find("countdown_label")->text(), "41s");
    EXPECT_EQ(row_updates(), 3);

    complete_swap(bench, 0);  // bench now Annie, Jinx, Garen
    report_update();
    EXPECT_EQ(row_updates(), 6);
    tick_at(now + 1.0);
    BenchPanelAccess::select_row(panel(), 0);
    report_update();
    ASSERT_EQ(state(), MonitorState::kPending);
    EXPECT_EQ(row_updates(), 9);

    // The cooldown running down and the countdown moving: both lines change, the rows do not.
    now += 1.0;
    MonitorAccess::store_session(*monitor, make_session({kAnnie, kJinx, kGaren}, kAshe, 20));
    report_update();
    EXPECT_EQ(find("state_label")->text(), "冷却: 3.0s");
    EXPECT_EQ(find("countdown_label")->text(), "20s");
    EXPECT_EQ(row_updates(), 9);

    // The cooldown ending changes how the other names look.
    now += 3.5;
    report_update();
    EXPECT_EQ(row_updates(), 12);
}

TEST_F(BenchPanelTest, AtMostTenRowsAreShown) {
    enter({kAshe, kAnnie, kJinx, kLux, kTeemo, kYasuo, kAhri, kEzreal, kZed, kSona, kVi, kThresh});
    ASSERT_EQ(rows().size(), size_t{10});
    EXPECT_EQ(visible_names(), (std::vector<std::string>{"艾希", "安妮", "金克丝", "拉克丝", "提莫", "亚索",
                                                         "阿狸", "伊泽瑞尔", "劫", "娑娜"}));
    EXPECT_EQ(rows()[0].key->text(), " 1 ");
    EXPECT_EQ(rows()[9].key->text(), " 10 ");
    EXPECT_EQ(app->findChild<QFrame*>("champ_row_9"), rows()[9].frame);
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
        const ChampionRow& row = rows()[static_cast<size_t>(index)];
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

    BenchPanelAccess::select_row(panel(), 0);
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

    BenchPanelAccess::select_row(panel(), 1);
    report_update();
    expect_row(1, {"安妮", "#FFD93D", true, "☑", "#FFD93D"});
    expect_row(2, {"金克丝", "#888888", false, "☐", "#666666"});
}

// Cooldown running, Annie waiting in PENDING.
class PendingTest : public BenchPanelTest {
  protected:
    void SetUp() override {
        enter({kAshe, kAnnie, kJinx});
        complete_swap({kAshe, kAnnie, kJinx}, 0);  // bench now Annie, Jinx, Garen
        tick_at(now + 1.0);
        report_update();
        ASSERT_TRUE(monitor->request_swap(0));
        report_update();
        ASSERT_EQ(state(), MonitorState::kPending);
        settle();
    }
    std::optional<std::string> pending_name() {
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
    ASSERT_TRUE(monitor->cancel_pending());
    report_update();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(PendingTest, ClickOnTheWaitingTargetCancelsIt) {
    const int updates = row_updates();
    // On the name: the row must take the click once, or the second one would register Annie again.
    QTest::mouseClick(rows()[0].name, Qt::LeftButton);
    EXPECT_EQ(state(), MonitorState::kReady);
    EXPECT_EQ(pending_name(), std::nullopt);
    EXPECT_EQ(row_updates(), updates);  // nothing is drawn during the click
}

// A quick second click arrives as a double click: it is a click like any other. The events are the ones
// Qt delivers for a real double click: press, release, double click, release.
TEST_F(PendingTest, QuickSecondClickCancelsLikeASlowOne) {
    QWidget* name = rows()[1].name;
    const QPointF at(2, 2);
    const auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, at, name->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(name, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    ASSERT_EQ(pending_name(), "金克丝");
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(state(), MonitorState::kReady);
    EXPECT_EQ(pending_name(), std::nullopt);
}

TEST_F(PendingTest, ClickOnAnotherRowChangesTheTarget) {
    QTest::mouseClick(rows()[1].frame, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(state(), MonitorState::kPending);
    EXPECT_EQ(pending_name(), "金克丝");
    QTest::mouseClick(rows()[2].key, Qt::LeftButton);
    EXPECT_EQ(pending_name(), "盖伦");
    QTest::mouseClick(rows()[2].check, Qt::RightButton);
    EXPECT_EQ(pending_name(), "盖伦");
}

TEST_F(PendingTest, ClickWhileSwappingDoesNothing) {
    now += 5.0;
    tick_at(now);
    ASSERT_EQ(state(), MonitorState::kSwapping);
    report_update();
    const size_t sent = attempts();

    for (int index : {0, 1, 2}) {
        QTest::mouseClick(rows()[static_cast<size_t>(index)].name, Qt::LeftButton);
    }
    EXPECT_EQ(state(), MonitorState::kSwapping);
    EXPECT_EQ(pending_name(), "安妮");
    EXPECT_EQ(attempts(), sent);
}

TEST_F(PendingTest, ClickOutsideChampionSelectDoesNothing) {
    monitor->on_leave();
    drain();
    BenchPanelAccess::select_row(panel(), 1);
    EXPECT_EQ(pending_name(), "安妮");
}

TEST_F(BenchPanelTest, PointerLightsTheRowWithItsCurrentColours) {
    enter({kAshe, kAnnie, kJinx});
    const ChampionRow& row = rows()[0];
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
    for (const Case& c : {Case{false, "客户端未连接，等待重连...", "#FF6B6B"},
                          Case{true, "已连接客户端，等待下一局选人...", "#4ECDC4"}}) {
        SCOPED_TRACE(c.status);
        if (c.connected) {
            ConnectorAccess::setup_session(*lcu, "1", "token");
        }
        enter({kAshe, kAnnie, kJinx});
        ASSERT_EQ(visible_names().size(), size_t{3});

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
        EXPECT_EQ(BenchPanelAccess::last_signature(panel()), std::nullopt);
    }
    // The same bench in the next champion select is drawn again.
    enter({kAshe, kAnnie, kJinx});
    EXPECT_EQ(visible_names().size(), size_t{3});
}

}  // namespace
}  // namespace kestrova::testing
