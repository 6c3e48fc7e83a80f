#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/champ_select_monitor.h"

class QCloseEvent;
class QFrame;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
class QTimer;

namespace kestrova {

class EventQueue;
struct MonitorEvent;
class LCUConnector;
class ToggleSwitch;

// One line of the bench list. The backgrounds are the ones the pointer's entering and leaving apply; they
// are read when the pointer moves, so a row that became selected meanwhile uses the new ones.
struct ChampionRow {
    QFrame* frame = nullptr;
    QLabel* key = nullptr;
    QLabel* name = nullptr;
    QLabel* check = nullptr;
    std::string normal_bg = "transparent";
    std::string hover_bg = "#1E1E2E";
};

// What the bench rows show. Rows are redrawn only when it changes, so the countdown ticking or the
// cooldown running down leaves them alone.
struct RowSignature {
    std::vector<ChampionEntry> shown;
    std::optional<std::int64_t> target_id;
    bool cooldown_running = false;
    std::string state;

    bool operator==(const RowSignature&) const = default;
};

// The main window: connection status, the auto-accept switch and the countdown across the top, the bench
// of the current champion select on the left, the log on the right.
//
// The monitor reports on its own threads, sometimes holding its lock; its handlers here only queue the
// report, and the queue wakes the window's thread to take it. Otherwise the window sleeps.
class App : public QWidget {
    Q_OBJECT

  public:
    // Log line colours by tag, in the order the tags are tried.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> LOG_COLORS{{
        {"success", "#4ECDC4"},
        {"error", "#FF6B6B"},
        {"warning", "#FFD93D"},
        {"info", "#CCCCCC"},
    }};
    static constexpr int MAX_ROWS = 10;
    // How often a cooldown on screen counts down.
    static constexpr int COOLDOWN_REFRESH_MS = 100;

    App(std::shared_ptr<LCUConnector> lcu, std::shared_ptr<ChampSelectMonitor> monitor);
    ~App() override;

    // The tag a log line's colour comes from: "success", "error", "warning" or "info".
    static std::string _log_tag(const std::string& message);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    friend struct AppAccess;  // tests

    // Window, status bar and the bridge from the monitor (app.cpp).
    void _set_icon();
    void _build_status_bar(QGridLayout* window_grid);
    void _connect_monitor_events();
    void _drain_events();
    void _handle_event(const MonitorEvent& event, bool& refresh);
    void _report_failure(const std::string& what);
    // _refresh_ui, with a failure shown in the log.
    void _refresh_guarded();
    void _toggle_auto_accept();
    void _update_connection_status(bool connected);
    void _set_always_on_top(bool on);
    void _close();

    // Champion-select view (bench_panel.cpp).
    void _build_left_panel(QGridLayout* window_grid);
    void _show_champ_select();
    void _leave_champ_select();
    void _update_state_label(const std::string& state);
    void _refresh_ui();
    void _create_champ_row(int index);
    void _update_champ_row(int index, const ChampionEntry& champion, bool selected, bool on_cooldown,
                           const std::string& state);
    void _select_row(int index);
    void _set_row_background(int index, const std::string& color);

    // Log (log_panel.cpp).
    void _build_right_panel(QGridLayout* window_grid);
    void _show_log_menu(QMouseEvent* event);
    void _append_log(const std::string& message);
    void _clear_log();

    std::shared_ptr<LCUConnector> lcu;
    std::shared_ptr<ChampSelectMonitor> monitor;
    bool _in_champ_select = false;
    std::optional<RowSignature> _last_signature;
    // Shared with the monitor's handlers, which may outlive the window.
    std::shared_ptr<EventQueue> _events;
    bool _closing = false;

    QLabel* status_label = nullptr;
    ToggleSwitch* auto_accept_switch = nullptr;
    QLabel* countdown_label = nullptr;
    QLabel* my_champ_label = nullptr;
    QLabel* state_label = nullptr;
    QFrame* champ_frame = nullptr;
    QGridLayout* _champ_grid = nullptr;
    std::vector<ChampionRow> _champ_rows;
    QPlainTextEdit* log_textbox = nullptr;
    // Runs only while a cooldown is shown, and refreshes the view as it counts down.
    QTimer* _cooldown_timer = nullptr;

    // Counters for tests: how often the view was refreshed and how often a row was redrawn.
    int _refresh_count = 0;
    int _row_update_count = 0;
};

}  // namespace kestrova
