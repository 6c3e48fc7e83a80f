#pragma once

#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/champ_select_monitor.h"
#include "os/bench_keys.h"
#include "ui/bench_key_filter.h"
#include "ui/desktop.h"

class QCloseEvent;
class QGridLayout;
class QLabel;
class QScreen;

namespace kestrova {

class BenchPanel;
class LogPanel;
class MonitorBridge;
class ToggleSwitch;

// The main window: connection status, the auto-accept switch and the countdown across the top, the bench
// of the current champion select on the left (BenchPanel), the log on the right (LogPanel).
//
// The window tells the monitor what the player wants (intents) and hears from it through the bridge's
// signals, on its own thread; it never waits for the monitor.
//
// While champion select lasts it holds the bench keys (Alt+1 … Alt+0, whichever window has the keyboard):
// a press does what a click on that row does.
class App : public QWidget {
    Q_OBJECT

  public:
    // The window's size wherever it fits.
    static constexpr QSize kSize{700, 580};

    // `bridge` carries `monitor`'s events and outlives the window. `keys` are the bench keys; null where
    // the desktop has none.
    App(std::shared_ptr<ChampSelectMonitor> monitor, MonitorBridge& bridge,
        Desktop desktop = Desktop::system(), std::unique_ptr<BenchKeys> keys = bench_keys_for_this_desktop());
    ~App() override;

    // The first show stands the window on the screen where the client is (else the primary one).
    void setVisible(bool visible) override;

  signals:
    // The view was brought up to date with the monitor: once per drain that brought updates, however
    // many, and whenever the bench panel asks (outside champion select there is nothing to show, and it
    // still counts).
    void refreshed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    friend struct AppAccess;  // tests

    void _set_icon();
    // Shares `width` between the two columns. With the bench in one column the columns get 300 and 380 and
    // half each of what is left; with two it keeps the width two columns of rows need. Short of that, the
    // log gives way.
    void _set_column_widths(int width);
    // Sizes the window for `screen`: kSize where that fits in the screen's free area (its frame included),
    // else the largest size that does, the bench rows in two columns when ten under each other do not fit.
    // With `place` it stands at the right edge of the free area, vertically centred; otherwise it only
    // comes back inside where it stands out.
    void _fit_to_screen(QScreen* screen, bool place);
    // Follows the window's screen: its free area or scale changing, or the window moving to another.
    void _watch_screen(QScreen* screen);
    void _build_status_bar(QGridLayout* window_grid);
    void _build_bench_panel(QGridLayout* window_grid);

    void _connect_bridge(MonitorBridge& bridge);
    void _show_portrait(const Portrait& portrait);
    void _take_snapshot(const StateSnapshot& snapshot);
    void _report_failure(const std::string& what);

    void _show_champ_select();
    void _leave_champ_select();
    // Shows the monitor's last snapshot: the countdown here, the rest in the bench panel.
    void _refresh_ui();
    // _refresh_ui, with a failure shown in the log.
    void _refresh_guarded();
    void _append_log(const std::string& message);
    void _toggle_auto_accept();
    void _update_connection_status(ConnectionStatus status);
    // The status line outside champion select: `connected_text` while connected, else that the client is
    // not connected.
    void _show_connection_status(bool connected, const char* connected_text);
    void _set_status(const QString& text, const QString& color);
    void _set_always_on_top(bool on);
    // Brings a minimised window back without taking the keyboard from the window that has it.
    void _restore_without_activating();
    void _close();
    // Takes the bench keys for this champion select, and says what the player needs to know of them.
    void _take_keys();
    void _release_keys();
    // Key `row` (1 … 10) was pressed.
    void _press_key(int row);

    Desktop _desktop;
    bool _placed = false;
    QMetaObject::Connection _screen_watch;

    std::shared_ptr<ChampSelectMonitor> _monitor;
    bool _closing = false;
    // What the monitor last said: the connection, and champion select as the window shows it.
    ConnectionStatus _connection = ConnectionStatus::kDisconnected;
    std::optional<StateSnapshot> _snapshot;

    QLabel* _status_label = nullptr;
    ToggleSwitch* _auto_accept_switch = nullptr;
    QLabel* _countdown_label = nullptr;
    BenchPanel* _bench_panel = nullptr;
    LogPanel* _log_panel = nullptr;

    std::unique_ptr<BenchKeys> _keys;
    std::unique_ptr<BenchKeyFilter> _key_filter;
    // The keys are explained once a run; a key another program holds, once a champion select.
    bool _keys_explained = false;
    std::vector<int> _busy_keys_told;
};

}  // namespace kestrova
