#pragma once

#include <QFrame>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/champ_select_monitor.h"
#include "ui/theme.h"

class QGridLayout;
class QLabel;
class QTimer;

namespace kestrova {

// One line of the bench list. The backgrounds are the ones the pointer's entering and leaving apply; they
// are read when the pointer moves, so a row that became selected meanwhile uses the new ones.
struct ChampionRow {
    QFrame* frame = nullptr;
    QLabel* key = nullptr;
    QLabel* name = nullptr;
    QLabel* check = nullptr;
    std::string normal_bg = theme::kTransparent;
    std::string hover_bg = theme::kRowHover;
};

// What the bench rows show. Rows are redrawn only when it changes, so the countdown ticking or the
// cooldown running down leaves them alone.
struct RowSignature {
    std::vector<ChampionEntry> shown;
    std::optional<std::int64_t> target_id;
    bool cooldown_running = false;
    MonitorState state = MonitorState::kIdle;

    bool operator==(const RowSignature&) const = default;
};

// The champion-select view on the left: who the user plays, the swap state, and the bench as up to ten
// clickable rows. A click on a row asks the monitor for that champion; a click on the row that waits for
// the cooldown takes the request back.
class BenchPanel : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kMaxRows = 10;
    // How often a cooldown on screen counts down.
    static constexpr int kCooldownRefreshMs = 100;

    BenchPanel(std::shared_ptr<ChampSelectMonitor> monitor, QWidget* parent);

    bool in_champ_select() const { return _in_champ_select; }
    // Champion select began: rows take clicks from now on.
    void show_champ_select();
    // Champion select ended: the view empties and stops counting.
    void leave_champ_select();
    void update_state_label(MonitorState state);
    // Shows `snapshot` of champion select; redraws the rows only when what they show changed.
    void refresh(const StateSnapshot& snapshot);

  signals:
    // The status line's text and colour for what the view shows.
    void status_changed(const QString& text, const QString& color);
    // A cooldown on screen counts down: time for a refresh.
    void refresh_due();

  private:
    friend struct BenchPanelAccess;  // tests

    void _create_champ_row(int index);
    void _update_champ_row(int index, const ChampionEntry& champion, bool selected, bool on_cooldown,
                           MonitorState state);
    void _select_row(int index);
    void _set_row_background(int index, const std::string& color);

    std::shared_ptr<ChampSelectMonitor> _monitor;
    bool _in_champ_select = false;
    std::optional<RowSignature> _last_signature;

    QLabel* _my_champ_label = nullptr;
    QLabel* _state_label = nullptr;
    QFrame* _champ_frame = nullptr;
    QGridLayout* _champ_grid = nullptr;
    std::vector<ChampionRow> _champ_rows;
    // Runs only while a cooldown is shown.
    QTimer* _cooldown_timer = nullptr;

    // For tests: how often a row was redrawn.
    int _row_update_count = 0;
};

}  // namespace kestrova
