// The main window: its frame and status bar, the two panels put in place, the monitor's events shown and
// the player's wishes passed on.
#include "ui/app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "ui/bench_panel.h"
#include "ui/grid.h"
#include "ui/log_panel.h"
#include "ui/monitor_bridge.h"
#include "ui/portrait_image.h"
#include "ui/theme.h"
#include "ui/widgets/toggle_switch.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrova {

using namespace Qt::Literals::StringLiterals;

namespace {

// The bench column's width with the rows in two columns: two rows side by side with room for a name.
constexpr int kTwoColumnBenchWidth = 460;

}  // namespace

App::App(std::shared_ptr<ChampSelectMonitor> monitor, MonitorBridge& bridge, Desktop desktop,
         std::unique_ptr<BenchKeys> keys)
    : QWidget(nullptr), _desktop(std::move(desktop)), _monitor(std::move(monitor)), _keys(std::move(keys)) {
    setObjectName("kestrova_window");
    setWindowTitle(u"Kestrova-Dovrin"_s);
    setFixedSize(kSize);

    QGridLayout* grid = make_grid(this);
    grid->setRowStretch(1, 1);

    _set_icon();
    _build_status_bar(grid);
    _build_bench_panel(grid);
    _log_panel = new LogPanel(this);
    grid_place(grid, _log_panel, {1, 1}, {}, QMargins(5, 5, 10, 5));
    _set_column_widths(width());
    _connect_bridge(bridge);
    // Keyboard focus starts on the window itself, where keys do nothing: the switch is the first widget
    // that takes focus, and a stray Space would otherwise flip it whenever the window becomes active.
    // Tab still reaches the switch.
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    if (_keys) {
        _key_filter = std::make_unique<BenchKeyFilter>(*_keys);
        QCoreApplication::instance()->installNativeEventFilter(_key_filter.get());
    }
}

App::~App() {
    // No press is handed on once the window starts going: the key source's thread ends here.
    _release_keys();
}

void App::setVisible(bool visible) {
    if (visible && !_placed) {
        _placed = true;
        QScreen* screen = nullptr;
        if (const std::optional<QPoint> client = _desktop.client_window_centre()) {
            screen = screen_at_device_point(*client);
        }
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        setScreen(screen);
        // The native window, made now rather than at the show, tells how much its frame takes.
        winId();
        _fit_to_screen(screen, true);
        // Once Qt is done with the move: it still sets the window's geometry for the new screen's scale
        // after telling of the change.
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* moved_to) {
            _watch_screen(moved_to);
            QMetaObject::invokeMethod(
                this, [this] { _fit_to_screen(QWidget::screen(), false); }, Qt::QueuedConnection);
        });
        _watch_screen(screen);
    }
    QWidget::setVisible(visible);
}

void App::_watch_screen(QScreen* screen) {
    disconnect(_screen_watch);
    if (screen == nullptr) {
        return;
    }
    // A change of the screen's scale changes its free area in logical pixels too.
    _screen_watch = connect(screen, &QScreen::availableGeometryChanged, this,
                            [this, screen] { _fit_to_screen(screen, false); });
}

void App::_set_column_widths(int width) {
    auto* grid = static_cast<QGridLayout*>(layout());
    int bench = 0;
    if (_bench_panel->row_columns() > 1) {
        bench = kTwoColumnBenchWidth;
    } else {
        // Each column gets its minimum (300 and 380) and half of the width to spare. Qt's stretch factors
        // would share out the whole width instead, so the columns get exactly that as their minimum.
        const int spare = std::max(0, width - 300 - 380);
        bench = 300 + spare / 2;
    }
    bench = std::min(bench, width);
    grid->setColumnMinimumWidth(0, bench);
    grid->setColumnMinimumWidth(1, width - bench);
}

void App::_fit_to_screen(QScreen* screen, bool place) {
    if (screen == nullptr || _closing) {
        return;
    }
    const QRect area = _desktop.available_area(*screen);
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame_margins(inner.left() - frame.left(), inner.top() - frame.top(),
                                 frame.right() - inner.right(), frame.bottom() - inner.bottom());
    QSize size = kSize.boundedTo(area.marginsRemoved(frame_margins).size());

    // Ten rows under each other while they fit; else two columns of five, the log giving up width.
    _bench_panel->set_row_columns(1);
    _set_column_widths(size.width());
    layout()->invalidate();
    if (size.height() < layout()->minimumSize().height()) {
        _bench_panel->set_row_columns(2);
        _set_column_widths(size.width());
        layout()->invalidate();
    }
    // Never smaller than the contents need: on a screen too small even for that, the window stands out.
    size = size.expandedTo(layout()->minimumSize());
    setFixedSize(size);

    QRect target(frame.topLeft(), size.grownBy(frame_margins));
    if (place) {
        target.moveRight(area.right());
        target.moveTop(area.top() + (area.height() - target.height()) / 2);
    } else {
        target.moveRight(std::min(target.right(), area.right()));
        target.moveBottom(std::min(target.bottom(), area.bottom()));
        // The top left last: where the window is too big, its title bar stays on the screen.
        target.moveLeft(std::max(target.left(), area.left()));
        target.moveTop(std::max(target.top(), area.top()));
    }
    if (target.topLeft() != frame.topLeft()) {
        move(target.topLeft());
    }
}

void App::_set_icon() {
    // The icon is optional: a missing or unreadable file leaves the platform's default. QIcon reads a file
    // lazily and is not null even when there is nothing to read; its sizes tell what it found.
    const QIcon icon(QDir(QCoreApplication::applicationDirPath()).filePath(u"lol.ico"_s));
    if (!icon.availableSizes().isEmpty()) {
        setWindowIcon(icon);
    }
}

void App::_build_status_bar(QGridLayout* window_grid) {
    auto* bar = new QFrame(this);
    bar->setObjectName("status_bar");
    theme::style_frame(bar, theme::kPanel, 8);
    bar->setMinimumHeight(52);
    QGridLayout* grid = make_grid(bar);
    grid->setColumnStretch(0, 1);
    grid_place(window_grid, bar, {.row = 0, .column = 0, .column_span = 2}, Qt::AlignVCenter,
               QMargins(10, 10, 10, 5));

    _status_label = new QLabel(u"正在连接客户端..."_s, bar);
    _status_label->setObjectName("status_label");
    _status_label->setFont(theme::font(16, true));
    _status_label->setMinimumWidth(1);  // a long status is cut, never widens the window
    theme::style_label(_status_label, theme::kText);
    grid_place(grid, _status_label, {0, 0}, Qt::AlignLeft | Qt::AlignVCenter, QMargins(12, 10, 12, 10));

    _auto_accept_switch = new ToggleSwitch(u"自动接受对局"_s, bar);
    _auto_accept_switch->setObjectName("auto_accept_switch");
    _auto_accept_switch->setFont(theme::font(13, false));
    // Every change of the switch, not only clicks: a screen reader's toggle action changes it without one.
    connect(_auto_accept_switch, &ToggleSwitch::toggled, this, &App::_toggle_auto_accept);
    grid_place(grid, _auto_accept_switch, {0, 1}, Qt::AlignRight | Qt::AlignVCenter, QMargins(0, 10, 8, 10));

    _countdown_label = new QLabel(bar);
    _countdown_label->setObjectName("countdown_label");
    _countdown_label->setFont(theme::font(24, true));
    // Room for three digits even while empty, so that the switch beside it never jumps.
    _countdown_label->setMinimumWidth(QFontMetrics(_countdown_label->font()).horizontalAdvance(u"888s"_s));
    _countdown_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme::style_label(_countdown_label, theme::kCoral);
    grid_place(grid, _countdown_label, {0, 2}, Qt::AlignRight | Qt::AlignVCenter, QMargins(12, 10, 12, 10));
}

void App::_build_bench_panel(QGridLayout* window_grid) {
    _bench_panel = new BenchPanel(this);
    // The monitor refuses what it cannot do (a swap in progress, a champion gone from the bench, nothing
    // waiting); its events redraw the view.
    connect(_bench_panel, &BenchPanel::swap_requested, this,
            [this](std::int64_t champion_id) { _monitor->ask_for(champion_id); });
    connect(_bench_panel, &BenchPanel::cancel_requested, this, [this] { _monitor->cancel(); });
    connect(_bench_panel, &BenchPanel::status_changed, this, &App::_set_status);
    connect(_bench_panel, &BenchPanel::refresh_due, this, &App::_refresh_guarded);
    grid_place(window_grid, _bench_panel, {1, 0}, {}, QMargins(10, 5, 5, 5));
}

void App::_connect_bridge(MonitorBridge& bridge) {
    // After a close the window shows nothing more: the monitor is stopping, and the window goes.
    const auto open = [this] { return !_closing; };
    connect(&bridge, &MonitorBridge::entered_champ_select, this, [this, open] {
        if (open()) {
            _show_champ_select();
        }
    });
    connect(&bridge, &MonitorBridge::left_champ_select, this, [this, open] {
        if (open()) {
            _leave_champ_select();
        }
    });
    connect(&bridge, &MonitorBridge::swap_state_changed, this, [this, open](SwapState state) {
        if (open()) {
            _bench_panel->update_state_label(state);
        }
    });
    connect(&bridge, &MonitorBridge::log_line, this, [this, open](const LogLine& line) {
        if (open()) {
            _log_panel->append_log(line.text, line.level);
        }
    });
    connect(&bridge, &MonitorBridge::connection_changed, this, [this, open](ConnectionStatus status) {
        if (open()) {
            _update_connection_status(status);
        }
    });
    connect(&bridge, &MonitorBridge::portrait_arrived, this, [this, open](const Portrait& portrait) {
        if (open()) {
            _show_portrait(portrait);
        }
    });
    connect(&bridge, &MonitorBridge::state_updated, this, [this, open](const StateSnapshot& snapshot) {
        if (open()) {
            _take_snapshot(snapshot);
        }
    });
    connect(&bridge, &MonitorBridge::handler_failed, this,
            [this](const QString& what) { _report_failure(what.toStdString()); });
}

void App::_take_snapshot(const StateSnapshot& snapshot) {
    _snapshot = snapshot;
    _refresh_ui();
}

void App::_refresh_guarded() {
    try {
        _refresh_ui();
    } catch (const std::exception& error) {
        _report_failure(error.what());
    } catch (...) {
        _report_failure("未知错误");
    }
}

void App::_show_portrait(const Portrait& portrait) {
    // A picture the window refuses is dropped without a word: the rows keep what they show.
    const QImage image = decode_portrait(portrait);
    if (!image.isNull()) {
        _bench_panel->set_portrait(portrait.champion_id, image);
    }
}

// A failure while showing a report is itself shown, and the next report still gets its drain.
void App::_report_failure(const std::string& what) {
    try {
        _append_log("界面异常: " + what);
    } catch (...) {
        // Nothing left to show it with; the drain goes on regardless.
    }
}

void App::_show_champ_select() {
    _bench_panel->show_champ_select();
    // Up front without the keyboard: the player may be typing in the client's chat.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (isMinimized()) {
        _restore_without_activating();
    }
    show();
    _set_always_on_top(true);
    raise();
    setWindowTitle(u"Kestrova - 选人中"_s);
    _take_keys();
}

void App::_take_keys() {
    if (!_keys) {
        if (!_keys_explained) {
            _keys_explained = true;
            _append_log("快捷键不可用：当前桌面不支持全局快捷键");
        }
        return;
    }
    // The key source may call from a thread of its own; the press is handled on the window's. The
    // source's thread ends before the window does (~App), so `this` is still there when it calls.
    const std::vector<int> busy = _keys->take([this](int row) {
        QMetaObject::invokeMethod(
            this, [this, row] { _press_key(row); }, Qt::QueuedConnection);
    });
    if (!_keys_explained) {
        _keys_explained = true;
        _append_log("快捷键: Alt+1 … Alt+0 选择替补席第 1 … 10 位");
    }
    for (const int row : busy) {
        if (std::find(_busy_keys_told.begin(), _busy_keys_told.end(), row) == _busy_keys_told.end()) {
            _busy_keys_told.push_back(row);
            _append_log("快捷键 Alt+" + std::to_string(bench_key_digit(row)) + " 已被其他程序占用");
        }
    }
}

void App::_release_keys() {
    if (_keys) {
        _keys->release();
    }
}

void App::_press_key(int row) {
    if (_closing) {
        return;
    }
    // A press queued just before champion select ended finds the panel out of it, and does nothing.
    _bench_panel->select_row(row - 1);
}

void App::_restore_without_activating() {
#ifdef _WIN32
    // Qt's windows platform restores a minimised window with SW_SHOWNORMAL, which activates it, so Windows
    // is asked directly; Qt learns of the change from the window's own messages. Other platforms (the
    // tests' offscreen one) have no such window to ask.
    if (QGuiApplication::platformName() == u"windows"_s) {
        ShowWindow(reinterpret_cast<HWND>(winId()), SW_SHOWNOACTIVATE);
        return;
    }
#endif
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void App::_leave_champ_select() {
    _release_keys();
    _busy_keys_told.clear();
    _bench_panel->leave_champ_select();
    _set_always_on_top(false);
    setWindowTitle(u"Kestrova"_s);
    _show_connection_status(_connection == ConnectionStatus::kConnected, "已连接客户端，等待下一局选人...");
    _countdown_label->clear();
}

void App::_refresh_ui() {
    if (_bench_panel->in_champ_select() && _snapshot) {
        _countdown_label->setText(_snapshot->countdown > 0 ? u"%1s"_s.arg(_snapshot->countdown) : QString());
        _bench_panel->refresh(*_snapshot);
    }
    emit refreshed();
}

void App::_append_log(const std::string& message) {
    _log_panel->append_log(message);
}

void App::_toggle_auto_accept() {
    const bool on = _auto_accept_switch->isChecked();
    _monitor->set_auto_accept(on);
    // Logged at once, ahead of whatever reports still wait in the queue.
    _append_log(on ? "已开启自动接受" : "已关闭自动接受");
}

void App::_update_connection_status(ConnectionStatus status) {
    _connection = status;
    if (status != ConnectionStatus::kConnected) {
        _release_keys();  // nothing to ask for without a client
    } else if (_bench_panel->in_champ_select()) {
        _take_keys();  // back in the same champion select
    }
    if (_bench_panel->in_champ_select()) {
        return;  // champion select owns the status line; leaving it reads the connection afresh
    }
    if (status == ConnectionStatus::kClientUnreadable) {
        // Said apart from "not connected": the player can mend this one, by running as administrator.
        _set_status(u"无法读取客户端，请以管理员身份运行"_s, QLatin1String(theme::kCoral));
        return;
    }
    _show_connection_status(status == ConnectionStatus::kConnected, "已连接客户端，等待进入大乱斗选人...");
}

void App::_show_connection_status(bool connected, const char* connected_text) {
    if (connected) {
        _set_status(QString::fromUtf8(connected_text), QLatin1String(theme::kTeal));
    } else {
        _set_status(u"客户端未连接，等待重连..."_s, QLatin1String(theme::kCoral));
    }
}

void App::_set_status(const QString& text, const QString& color) {
    _status_label->setText(text);
    theme::style_label(_status_label, color.toStdString());
}

void App::_set_always_on_top(bool on) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (flags == windowFlags()) {
        return;
    }
    QWindow* native = windowHandle();
    if (native == nullptr) {
        setWindowFlags(flags);  // no native window yet: nothing to re-create
        return;
    }
    // QWidget::setWindowFlags would destroy and re-create the native window, which hides it for a moment
    // and may move it. Record the flag on the widget only, and change the live window in place.
    overrideWindowFlags(flags);
    native->setFlags(flags);
#ifdef _WIN32
    // Windows itself is told too, so that the window leaves the topmost band when the hint goes.
    SetWindowPos(reinterpret_cast<HWND>(winId()), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
#endif
}

void App::closeEvent(QCloseEvent* event) {
    _close();
    event->accept();
}

void App::_close() {
    if (_closing) {
        return;
    }
    _closing = true;
    _release_keys();
    // Gone from the screen at once: stopping waits for the monitor thread and for a request in progress,
    // which can take seconds when the client does not answer.
    hide();
    _monitor->stop();
    // Destroyed once control is back in the event loop; run() ends the loop when that happens.
    deleteLater();
}

}  // namespace kestrova
