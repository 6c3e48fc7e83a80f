#pragma once

#include <QFrame>
#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/monitor_events.h"
#include "ui/theme.h"

class QGridLayout;
class QLabel;
class QTimer;

namespace kestrova {

class PortraitLabel;

// The champion-select view on the left: who the user plays, the swap state, and the bench as up to ten
// clickable rows, each champion with its picture once the panel has one. It shows the snapshots it is given
// and says what the user asked for: a click on a row asks for that champion, a click on the row whose
// champion waits for the cooldown takes it back.
class BenchPanel : public QFrame {
    Q_OBJECT

  public:
    // Bench rows shown at most; a longer bench is cut there.
    static constexpr int kMaxRows = 10;
    // How often a cooldown on screen counts down.
    static constexpr int kCooldownRefreshMs = 100;
    // A bench row's height, whatever its content, and the space it takes with the gap to the next.
    static constexpr int kRowHeight = 40;
    static constexpr int kRowPitch = kRowHeight + 2;

    explicit BenchPanel(QWidget* parent);

    // The time a cooldown on screen is counted against: the monitor's clock (tests give their own).
    void set_clock(std::function<SteadyTime()> clock) { _clock = std::move(clock); }

    // Lays the rows out in `columns` columns (1 or 2), numbered down each column and then across, for a
    // screen too low for ten rows one under the other. The bench area always has room for all kMaxRows.
    void set_row_columns(int columns);
    int row_columns() const { return _row_columns; }

    // Whether champion select is on: rows take clicks only then.
    bool in_champ_select() const { return _in_champ_select; }
    // Champion select began: rows take clicks from now on.
    void show_champ_select();
    // Champion select ended: the view empties and stops counting.
    void leave_champ_select();
    // Names `state` in the state label.
    void update_state_label(SwapState state);
    // Shows `snapshot` of champion select; redraws the rows only when what they show changed. Clicks are
    // decided on the last snapshot given.
    void refresh(const StateSnapshot& snapshot);
    // Keeps `image` as champion `champion_id`'s picture for the panel's life (a later one replaces it) and
    // puts it at once wherever that champion is shown, without redrawing the rows.
    void set_portrait(std::int64_t champion_id, const QImage& image);
    // What a left click on row `index` (from 0) does, for the keys that stand for the rows: asks for the
    // row's champion, or takes it back when it waits for the cooldown. Nothing outside champion select or
    // for a row not shown.
    void select_row(int index);

  signals:
    // The user asked for bench champion `champion_id`, as a row showed it.
    void swap_requested(std::int64_t champion_id);
    // The user took back the champion that waits for the cooldown.
    void cancel_requested();
    // The status line's text and colour for what the view shows.
    void status_changed(const QString& text, const QString& color);
    // A cooldown on screen counts down: time for a refresh.
    void refresh_due();
    // Row `index` was redrawn because what it shows changed.
    void row_redrawn(int index);

  private:
    // One line of the bench list. The backgrounds are the ones the pointer's entering and leaving apply;
    // they are read when the pointer moves, so a row that became selected meanwhile uses the new ones.
    struct ChampionRow {
        QFrame* frame = nullptr;
        QLabel* key = nullptr;
        PortraitLabel* portrait = nullptr;
        QLabel* name = nullptr;
        QLabel* check = nullptr;
        std::string normal_bg = theme::kTransparent;
        std::string hover_bg = theme::kRowHover;
        std::int64_t champion_id = 0;  // whom the row last showed
    };

    // What the bench rows show. Rows are redrawn only when it changes, so the countdown ticking or the
    // cooldown running down leaves them alone.
    struct RowSignature {
        std::vector<ChampionEntry> shown;
        std::optional<std::int64_t> target_id;
        bool cooldown_running = false;
        SwapState state = SwapState::kIdle;

        bool operator==(const RowSignature&) const = default;
    };

    void _create_champ_row(int index);
    // Puts row `index`'s frame into its cell for the current number of columns.
    void _place_row(int index);
    void _update_champ_row(int index, const ChampionEntry& champion, bool selected, bool on_cooldown,
                           SwapState state);
    // What the next clicks are decided on.
    void _take_state(const StateSnapshot& snapshot);
    // Whether the champion of row `index` waits for the cooldown, by the last snapshot given.
    bool _row_waits(int index) const;
    void _set_row_background(int index, const std::string& color);
    // Champion `champion_id`'s picture; null when the panel has none.
    QImage _portrait(std::int64_t champion_id) const;

    bool _in_champ_select = false;
    std::optional<RowSignature> _last_signature;
    // What clicks are decided on, from the last snapshot given: each row's champion, and the one that waits
    // for the cooldown (PENDING).
    std::vector<std::int64_t> _row_ids;
    std::optional<std::int64_t> _waiting_id;
    // The champion the last click asked for, until the next snapshot shows what became of it.
    std::optional<std::int64_t> _asked_id;
    std::function<SteadyTime()> _clock = std::chrono::steady_clock::now;
    // Every picture received, by champion: a champion who left the bench may come back.
    std::unordered_map<std::int64_t, QImage> _portraits;
    // The user's champion as last shown; 0 for none.
    std::int64_t _my_champion_id = 0;

    PortraitLabel* _my_portrait = nullptr;
    QLabel* _my_champ_label = nullptr;
    QLabel* _state_label = nullptr;
    QFrame* _champ_frame = nullptr;
    QGridLayout* _champ_grid = nullptr;
    std::vector<ChampionRow> _champ_rows;
    int _row_columns = 0;  // set by the constructor
    // Runs only while a cooldown is shown.
    QTimer* _cooldown_timer = nullptr;
};

}  // namespace kestrova
