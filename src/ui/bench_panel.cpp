// The champion-select view on the left: who the user plays, the swap state, and the bench as up to ten
// clickable rows.
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "lcu/connector.h"
#include "os/text.h"
#include "ui/app.h"
#include "ui/grid.h"
#include "ui/theme.h"

namespace kestrova {
namespace {

using M = ChampSelectMonitor;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void App::_build_left_panel(QGridLayout* window_grid) {
    auto* panel = new QFrame(this);
    panel->setObjectName("bench_panel");
    theme::style_frame(panel, theme::kPanel, 8);
    QGridLayout* grid = make_grid(panel);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid_place(window_grid, panel, {1, 0}, "nsew", {10, 5, 5, 5});

    auto* info = new QFrame(panel);
    info->setObjectName("info_frame");
    QGridLayout* info_grid = make_grid(info);
    info_grid->setColumnStretch(0, 1);
    info_grid->setColumnStretch(1, 1);
    grid_place(grid, info, {0, 0}, "ew", {8, 8, 8, 4});

    my_champ_label = new QLabel("当前英雄: -", info);
    my_champ_label->setObjectName("my_champ_label");
    my_champ_label->setFont(theme::font(15, true));
    my_champ_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    my_champ_label->setMinimumWidth(1);  // a long name is cut rather than pushing the state out
    theme::style_label(my_champ_label, "#4ECDC4");
    grid_place(info_grid, my_champ_label, {0, 0}, "w", {8, 8, 6, 6});

    state_label = new QLabel("状态: 等待", info);
    state_label->setObjectName("state_label");
    state_label->setFont(theme::font(15, true));
    state_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme::style_label(state_label, theme::kGray);
    grid_place(info_grid, state_label, {0, 1}, "e", {8, 8, 6, 6});

    auto* separator = new QFrame(panel);
    separator->setObjectName("bench_separator");
    separator->setFixedHeight(2);
    theme::style_frame(separator, "#333333", 0);
    grid_place(grid, separator, {1, 0}, "ew", {8, 8, 2, 2});

    champ_frame = new QFrame(panel);
    champ_frame->setObjectName("champ_frame");
    theme::style_frame(champ_frame, theme::kInset, 4);
    _champ_grid = make_grid(champ_frame);
    _champ_grid->setColumnStretch(0, 1);
    // An empty last row takes the spare height, so the rows stay packed at the top.
    _champ_grid->setRowStretch(MAX_ROWS, 1);
    grid_place(grid, champ_frame, {2, 0}, "nsew", {8, 8, 4, 4});

    _cooldown_timer = new QTimer(this);
    _cooldown_timer->setObjectName("cooldown_timer");
    _cooldown_timer->setInterval(COOLDOWN_REFRESH_MS);
    connect(_cooldown_timer, &QTimer::timeout, this, &App::_refresh_guarded);
}

void App::_show_champ_select() {
    _in_champ_select = true;
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    _set_always_on_top(true);
    raise();
    setWindowTitle("Kestrova - 选人中");
}

void App::_leave_champ_select() {
    _in_champ_select = false;
    _set_always_on_top(false);
    setWindowTitle("Kestrova");
    if (lcu->connected()) {
        status_label->setText("已连接客户端，等待下一局选人...");
        theme::style_label(status_label, "#4ECDC4");
    } else {
        status_label->setText("客户端未连接，等待重连...");
        theme::style_label(status_label, "#FF6B6B");
    }
    _cooldown_timer->stop();
    countdown_label->setText("");
    my_champ_label->setText("当前英雄: -");
    state_label->setText("状态: 等待");
    theme::style_label(state_label, theme::kGray);
    for (ChampionRow& row : _champ_rows) {
        row.frame->hide();
    }
    _last_signature.reset();
}

void App::_update_state_label(const std::string& state) {
    std::string text = state;
    std::string color = theme::kGray;
    if (state == M::STATE_IDLE) {
        text = "等待选人";
    } else if (state == M::STATE_READY) {
        text = "就绪";
        color = "#4ECDC4";
    } else if (state == M::STATE_PENDING) {
        text = "等待冷却";
        color = "#FFD93D";
    } else if (state == M::STATE_SWAPPING) {
        text = "交换中";
        color = "#FF6B6B";
    } else if (state == M::STATE_SWAPPED) {
        text = "已交换";
        color = "#4ECDC4";
    }
    state_label->setText(q("状态: " + text));
    theme::style_label(state_label, color);
}

void App::_refresh_ui() {
    ++_refresh_count;
    if (!_in_champ_select) {
        _cooldown_timer->stop();
        return;
    }
    const StateSnapshot snapshot = monitor->get_state_snapshot();
    // A cooldown on screen counts down between the polls' updates too; nothing else needs a timer.
    const bool counting = snapshot.state == M::STATE_PENDING && snapshot.cooldown_remaining > 0.0;
    if (counting && !_cooldown_timer->isActive()) {
        _cooldown_timer->start();
    } else if (!counting) {
        _cooldown_timer->stop();
    }

    countdown_label->setText(snapshot.countdown > 0 ? QStringLiteral("%1s").arg(snapshot.countdown)
                                                    : QString());
    my_champ_label->setText(
        q("当前英雄: " + (snapshot.my_champion_name.empty() ? std::string("-") : snapshot.my_champion_name)));

    auto show_status = [this](const std::string& status, const std::string& state_text, const char* color) {
        status_label->setText(q(status));
        theme::style_label(status_label, color);
        state_label->setText(q(state_text));
        theme::style_label(state_label, color);
    };
    if (snapshot.state == M::STATE_PENDING) {
        const std::string name = snapshot.pending_target ? snapshot.pending_target->name : std::string();
        const std::string remaining = one_decimal(snapshot.cooldown_remaining);
        show_status("等待: " + name + " (冷却 " + remaining + "s)", "冷却: " + remaining + "s", "#FFD93D");
    } else if (snapshot.state == M::STATE_READY) {
        show_status(snapshot.available_champions.empty() ? "等待替补席加载..." : "左键选择 / 取消选择",
                    "状态: 就绪", "#4ECDC4");
    } else if (snapshot.state == M::STATE_SWAPPING) {
        show_status("交换验证中...", "状态: 交换中", "#FF6B6B");
    } else if (snapshot.state == M::STATE_SWAPPED) {
        const std::string name = snapshot.display_target ? snapshot.display_target->name : std::string();
        show_status("已交换: " + name, "状态: 已交换", "#4ECDC4");
    }

    RowSignature signature;
    const size_t shown_count = std::min<size_t>(snapshot.available_champions.size(), MAX_ROWS);
    signature.shown.assign(snapshot.available_champions.begin(),
                           snapshot.available_champions.begin() + static_cast<std::ptrdiff_t>(shown_count));
    if (snapshot.pending_target) {
        signature.target_id = snapshot.pending_target->id;
    } else if (snapshot.display_target) {
        signature.target_id = snapshot.display_target->id;
    }
    signature.cooldown_running = !snapshot.is_cooldown_over;
    signature.state = snapshot.state;
    if (signature == _last_signature) {
        return;
    }
    _last_signature = signature;

    while (_champ_rows.size() < shown_count) {
        _create_champ_row(static_cast<int>(_champ_rows.size()));
    }
    for (size_t i = 0; i < shown_count; ++i) {
        const ChampionEntry& entry = signature.shown[i];
        _update_champ_row(static_cast<int>(i), entry, signature.target_id == entry.id,
                          signature.cooldown_running, signature.state);
    }
    for (size_t i = shown_count; i < _champ_rows.size(); ++i) {
        _champ_rows[i].frame->hide();
    }
}

void App::_create_champ_row(int index) {
    ChampionRow row;
    row.frame = new QFrame(champ_frame);
    row.frame->setObjectName(QStringLiteral("champ_row_%1").arg(index));
    row.frame->setFixedHeight(40);
    QGridLayout* grid = make_grid(row.frame);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);  // the separator sits on the row's bottom edge
    grid_place(_champ_grid, row.frame, {index, 0}, "ew", {4, 4, 1, 1});

    row.key = new QLabel("", row.frame);
    row.key->setObjectName(QStringLiteral("champ_key_%1").arg(index));
    row.key->setFont(theme::font(14, true));
    row.key->setAlignment(Qt::AlignCenter);
    row.key->setMinimumWidth(36);
    theme::style_label(row.key, "#888888", theme::kPanel, 5);
    grid_place(grid, row.key, {0, 0}, "", {6, 10, 5, 5});

    row.name = new QLabel("", row.frame);
    row.name->setObjectName(QStringLiteral("champ_name_%1").arg(index));
    row.name->setFont(theme::font(15, false));
    row.name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.name->setMinimumWidth(1);
    theme::style_label(row.name, "#FFFFFF");
    grid_place(grid, row.name, {0, 1}, "ew", {4, 4, 5, 5});

    row.check = new QLabel("", row.frame);
    row.check->setObjectName(QStringLiteral("champ_check_%1").arg(index));
    row.check->setFont(theme::font(16, false));
    row.check->setAlignment(Qt::AlignCenter);
    row.check->setMinimumWidth(28);
    theme::style_label(row.check, "#666666");
    grid_place(grid, row.check, {0, 2}, "", {4, 8, 5, 5});

    auto* separator = new QFrame(row.frame);
    separator->setObjectName(QStringLiteral("champ_separator_%1").arg(index));
    separator->setFixedHeight(1);
    theme::style_frame(separator, "#2A2A2A", 0);
    grid_place(grid, separator, {.row = 1, .column = 0, .column_span = 3}, "ew", {6, 6, 0, 0});

    // Entering any part of the row lights it. Leaving is taken from the frame alone: Qt tells a label that
    // the pointer left it when the pointer only moved on to the frame around it.
    QFrame* frame = row.frame;
    for (QWidget* part : {static_cast<QWidget*>(row.frame), static_cast<QWidget*>(row.key),
                          static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.check)}) {
        hook_events(part, [this, index, part, frame](QEvent* event) {
            switch (event->type()) {
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonDblClick:  // the second press of a quick double click
                    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                        _select_row(index);
                        return true;  // one click, one selection: the frame must not see it again
                    }
                    return false;
                case QEvent::Enter:
                    _set_row_background(index, _champ_rows[static_cast<size_t>(index)].hover_bg);
                    return false;
                case QEvent::Leave:
                    if (part == frame) {
                        _set_row_background(index, _champ_rows[static_cast<size_t>(index)].normal_bg);
                    }
                    return false;
                default:
                    return false;
            }
        });
    }
    _champ_rows.push_back(std::move(row));
}

void App::_update_champ_row(int index, const ChampionEntry& champion, bool selected, bool on_cooldown,
                            const std::string& state) {
    ++_row_update_count;
    ChampionRow& row = _champ_rows[static_cast<size_t>(index)];
    row.frame->show();
    row.normal_bg = selected ? "#2A2D3E" : "transparent";
    row.hover_bg = selected ? "#3A3D4E" : "#1E1E2E";
    _set_row_background(index, row.normal_bg);

    row.key->setText(QStringLiteral(" %1 ").arg(index + 1));

    std::string text = champion.name;
    std::string color = "#FFFFFF";
    bool bold = false;
    if (selected) {
        bold = true;
        if (state == M::STATE_SWAPPING) {
            text = "⟳ " + champion.name;
            color = "#FF6B6B";
        } else if (state == M::STATE_SWAPPED) {
            text = "✓ " + champion.name;
            color = "#4ECDC4";
        } else {
            color = "#FFD93D";
        }
    } else if (on_cooldown) {
        color = "#888888";
    }
    row.name->setText(q(text));
    row.name->setFont(theme::font(15, bold));
    theme::style_label(row.name, color);

    row.check->setText(selected ? "☑" : "☐");
    theme::style_label(row.check, selected ? "#FFD93D" : "#666666");
}

void App::_set_row_background(int index, const std::string& color) {
    ChampionRow& row = _champ_rows[static_cast<size_t>(index)];
    theme::style_frame(row.frame, color, 6);
}

void App::_select_row(int index) {
    if (!_in_champ_select) {
        return;
    }
    const StateSnapshot snapshot = monitor->get_state_snapshot();
    const bool on_pending_target =
        snapshot.pending_target && index >= 0 &&
        static_cast<size_t>(index) < snapshot.available_champions.size() &&
        snapshot.available_champions[static_cast<size_t>(index)].id == snapshot.pending_target->id &&
        snapshot.state == M::STATE_PENDING;
    if (on_pending_target) {
        monitor->cancel_pending();
        return;
    }
    // The monitor refuses what it cannot do (a swap in progress, an index off the bench); its reports
    // redraw the view on the next drain.
    monitor->request_swap(index);
}

}  // namespace kestrova
