/*
 * Draws the bench as numbered champion rows under a line with the player's champion and the swap
 * state, and turns presses into swap or cancel requests. refresh() drives the view from a
 * snapshot: first the header, then the ids that select_row() works from, then the rows, which are
 * redrawn only when their signature differs from the last one drawn. Rows are made on first need,
 * then hidden and reused. Mouse clicks and calls from the window meet in select_row(), which emits
 * signals and leaves the redraw to the next snapshot. Pictures come separately through
 * set_portrait() and are kept by champion id.
 */
#include "ui/bench_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "ui/event_hook.h"
#include "ui/grid.h"
#include "ui/widgets/portrait_label.h"
#include "util/text.h"

namespace kestrova {
namespace {

using namespace Qt::Literals::StringLiterals;

// The pictures' sizes in logical pixels; the rows' corners are rounded at 6, their number's at 5.
constexpr int kRowPortraitSide = 32;
constexpr int kRowPortraitRadius = 6;
constexpr int kMyPortraitSide = 24;
constexpr int kMyPortraitRadius = 5;

// Reads the text as UTF-8, so the Chinese literals in this file must be compiled as UTF-8 too.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The state label's text and colour for each state.
struct StateLook {
    const char* text;
    const char* color;
};

// Used when a state arrives without its snapshot. For each state but kIdle, refresh() replaces
// this text with its own; a value outside the enumerators gives an empty text in gray.
StateLook look_of(SwapState state) {
    switch (state) {
        case SwapState::kIdle:
            return {"等待选人", theme::kGray};
        case SwapState::kReady:
            return {"就绪", theme::kTeal};
        case SwapState::kPending:
            return {"等待冷却", theme::kGold};
        case SwapState::kSwapping:
            return {"交换中", theme::kCoral};
        case SwapState::kSwapped:
            return {"已交换", theme::kTeal};
    }
    return {"", theme::kGray};
}

}  // namespace

// Stacks the info line, a separator and the row area, which takes all the spare height. No
// champion row is made here, and the timer is set up but not started: both wait for refresh().
BenchPanel::BenchPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("bench_panel");
    theme::style_frame(this, theme::kPanel, 8);
    QGridLayout* grid = make_grid(this);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    auto* info = new QFrame(this);
    info->setObjectName("info_frame");
    QGridLayout* info_grid = make_grid(info);
    info_grid->setColumnStretch(1, 1);
    info_grid->setColumnStretch(2, 1);
    grid_place(grid, info, {0, 0}, Qt::AlignVCenter, QMargins(8, 8, 8, 4));

    // The picture keeps its place while empty, as in the rows, so the text never moves.
    _my_portrait = new PortraitLabel(kMyPortraitSide, kMyPortraitRadius, info);
    _my_portrait->setObjectName("my_champ_portrait");
    grid_place(info_grid, _my_portrait, {0, 0}, Qt::AlignCenter, QMargins(8, 0, 0, 0));

    _my_champ_label = new QLabel(u"当前英雄: -"_s, info);
    _my_champ_label->setObjectName("my_champ_label");
    _my_champ_label->setFont(theme::font(15, true));
    _my_champ_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _my_champ_label->setMinimumWidth(1);  // a long name is cut rather than pushing the state out
    theme::style_label(_my_champ_label, theme::kTeal);
    grid_place(info_grid, _my_champ_label, {0, 1}, Qt::AlignLeft | Qt::AlignVCenter, QMargins(6, 6, 8, 6));

    _state_label = new QLabel(u"状态: 等待"_s, info);
    _state_label->setObjectName("state_label");
    _state_label->setFont(theme::font(15, true));
    _state_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme::style_label(_state_label, theme::kGray);
    grid_place(info_grid, _state_label, {0, 2}, Qt::AlignRight | Qt::AlignVCenter, QMargins(8, 6, 8, 6));

    auto* separator = new QFrame(this);
    separator->setObjectName("bench_separator");
    separator->setFixedHeight(2);
    theme::style_frame(separator, theme::kInset, 0);
    grid_place(grid, separator, {1, 0}, Qt::AlignVCenter, QMargins(8, 2, 8, 2));

    _champ_frame = new QFrame(this);
    _champ_frame->setObjectName("champ_frame");
    theme::style_frame(_champ_frame, theme::kInset, 4);
    _champ_grid = make_grid(_champ_frame);
    _champ_grid->setColumnStretch(0, 1);
    // An empty last row takes the spare height, so the rows stay packed at the top.
    _champ_grid->setRowStretch(kMaxRows, 1);
    grid_place(grid, _champ_frame, {2, 0}, {}, QMargins(8, 4, 8, 4));
    // Works on _champ_frame and _champ_grid, so it can only come after both are made.
    set_row_columns(1);

    _cooldown_timer = new QTimer(this);
    _cooldown_timer->setObjectName("cooldown_timer");
    _cooldown_timer->setInterval(kCooldownRefreshMs);
    // A tick draws nothing itself. The window answers by calling refresh() with its last snapshot,
    // which works out the remaining cooldown afresh.
    connect(_cooldown_timer, &QTimer::timeout, this, &BenchPanel::refresh_due);
}

// Switches between one and two columns and lays the existing rows out again; other values are
// clamped to that range. Rows created later pick up the layout through _place_row().
void BenchPanel::set_row_columns(int columns) {
    columns = std::clamp(columns, 1, 2);
    if (columns == _row_columns) {
        return;
    }
    _row_columns = columns;
    // Room for every row from the start: the window is sized before the first bench arrives.
    const int rows_per_column = (kMaxRows + _row_columns - 1) / _row_columns;
    _champ_frame->setMinimumHeight(rows_per_column * kRowPitch);
    // Back to 0 for a single column: an empty grid column with a stretch would still take its
    // share of the width.
    _champ_grid->setColumnStretch(1, _row_columns > 1 ? 1 : 0);
    for (size_t index = 0; index < _champ_rows.size(); ++index) {
        // This only ends the layout's hold on the frame, which stays alive as a child of
        // _champ_frame until _place_row() puts it in its new cell.
        _champ_grid->removeWidget(_champ_rows[index].frame);
        _place_row(static_cast<int>(index));
    }
}

void BenchPanel::_place_row(int index) {
    // Rounds up, and must match the count that set_row_columns() reserves height for. With ten
    // rows in two columns it is (10 + 2 - 1) / 2 = 5, so index 7 lands in grid row 7 % 5 = 2,
    // column 7 / 5 = 1: the first column fills before the second.
    const int rows_per_column = (kMaxRows + _row_columns - 1) / _row_columns;
    grid_place(_champ_grid, _champ_rows[static_cast<size_t>(index)].frame,
               {index % rows_per_column, index / rows_per_column}, Qt::AlignVCenter, QMargins(4, 1, 4, 1));
}

// Only lets select_row() through. Nothing is drawn, and a press finds no row until refresh() has
// listed the ids.
void BenchPanel::show_champ_select() {
    _in_champ_select = true;
}

// Puts the header back to its starting look and drops the state of this bench. The pictures in
// _portraits stay, so a champion met again shows its picture at once.
void BenchPanel::leave_champ_select() {
    _in_champ_select = false;
    _cooldown_timer->stop();
    _my_champ_label->setText(u"当前英雄: -"_s);
    _my_champion_id = 0;
    _my_portrait->set_image({});
    _state_label->setText(u"状态: 等待"_s);
    theme::style_label(_state_label, theme::kGray);
    for (ChampionRow& row : _champ_rows) {
        row.frame->hide();
    }
    // Otherwise a next champion select that opened with the same signature would leave refresh()
    // early, with its rows still hidden.
    _last_signature.reset();
    // Between the next show_champ_select() and its first refresh() presses are let through again;
    // without ids they cannot ask for a champion of this bench.
    _row_ids.clear();
    _waiting_id.reset();
    _asked_id.reset();
}

// Changes the state label alone. The status line, the rows and what a press means wait for the
// snapshot.
void BenchPanel::update_state_label(SwapState state) {
    const StateLook look = look_of(state);
    _state_label->setText(q(std::string("状态: ") + look.text));
    theme::style_label(_state_label, look.color);
}

void BenchPanel::refresh(const StateSnapshot& snapshot) {
    // A cooldown on screen counts down between the polls' updates too; nothing else needs a timer.
    const SteadyDuration cooldown = snapshot.cooldown_remaining(_clock());
    // A cooldown with no swap waiting shows no number, only muted names, so it needs no ticks.
    const bool counting = snapshot.state == SwapState::kPending && cooldown > SteadyDuration::zero();
    // Starting a running QTimer begins its interval again, so refreshes in quick succession would
    // keep putting the tick off.
    if (counting && !_cooldown_timer->isActive()) {
        _cooldown_timer->start();
    } else if (!counting) {
        _cooldown_timer->stop();
    }

    _my_champ_label->setText(
        q("当前英雄: " + (snapshot.my_champion_name.empty() ? std::string("-") : snapshot.my_champion_name)));
    _my_champion_id = snapshot.my_champion_id;
    _my_portrait->set_image(_portrait(_my_champion_id));

    // Gives the window's status line and the state label the same colour. The status goes out as a
    // signal because its label belongs to the window.
    auto show_status = [this](const std::string& status, const std::string& state_text, const char* color) {
        emit status_changed(q(status), QString::fromLatin1(color));
        _state_label->setText(q(state_text));
        theme::style_label(_state_label, color);
    };
    // Runs before the signature check, since the texts change more often than the rows: going from
    // 3.2 to 3.1 seconds leaves the signature alone but must still show.
    switch (snapshot.state) {
        case SwapState::kPending: {
            const std::string name = snapshot.pending_target ? snapshot.pending_target->name : std::string();
            // Converted to seconds as a double to keep the fraction: 1500 ms becomes 1.5.
            const std::string remaining = one_decimal(std::chrono::duration<double>(cooldown).count());
            show_status("等待: " + name + " (冷却 " + remaining + "s)", "冷却: " + remaining + "s",
                        theme::kGold);
            break;
        }
        case SwapState::kReady:
            show_status(snapshot.available_champions.empty() ? "等待替补席加载..." : "左键选择 / 取消选择",
                        "状态: 就绪", theme::kTeal);
            break;
        case SwapState::kSwapping:
            show_status("交换验证中...", "状态: 交换中", theme::kCoral);
            break;
        case SwapState::kSwapped: {
            const std::string name = snapshot.display_target ? snapshot.display_target->name : std::string();
            show_status("已交换: " + name, "状态: 已交换", theme::kTeal);
            break;
        }
        case SwapState::kIdle:
            break;  // the state label already says so
    }
    // Must come before the early return below: a snapshot that changes nothing in the rows still
    // settles what the last press asked for.
    _take_state(snapshot);

    // Holds what the rows' look depends on, except the pictures, which set_portrait() puts into
    // the rows directly.
    RowSignature signature;
    const size_t shown_count = std::min<size_t>(snapshot.available_champions.size(), kMaxRows);
    signature.shown.assign(snapshot.available_champions.begin(),
                           snapshot.available_champions.begin() + static_cast<std::ptrdiff_t>(shown_count));
    // When a snapshot carries both, the champion waited for is marked rather than display_target.
    if (snapshot.pending_target) {
        signature.target_id = snapshot.pending_target->id;
    } else if (snapshot.display_target) {
        signature.target_id = snapshot.display_target->id;
    }
    // Records whether a cooldown runs, not how long is left. With the time in it, each tick would
    // redraw every row and wipe the highlight under the pointer.
    signature.cooldown_running = cooldown > SteadyDuration::zero();
    signature.state = snapshot.state;
    if (signature == _last_signature) {
        return;
    }
    _last_signature = signature;

    // The number of rows only grows. Going from five champions to eight makes three more; falling
    // to six then hides the last two.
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

// Renews what select_row() decides by. It takes the same first kMaxRows champions as refresh()
// draws, so an index means the same champion in both.
void BenchPanel::_take_state(const StateSnapshot& snapshot) {
    _asked_id.reset();
    const size_t shown_count = std::min<size_t>(snapshot.available_champions.size(), kMaxRows);
    _row_ids.clear();
    for (size_t i = 0; i < shown_count; ++i) {
        _row_ids.push_back(snapshot.available_champions[i].id);
    }
    // Set in kPending alone. In another state, such as kSwapping, a press on the marked row goes
    // out as a new request, which the monitor may refuse.
    _waiting_id = snapshot.state == SwapState::kPending && snapshot.pending_target
                      ? std::optional(snapshot.pending_target->id)
                      : std::nullopt;
}

// Besides storing the picture, it updates the labels that show this champion now, because a
// refresh() with an unchanged signature would not reach the rows.
void BenchPanel::set_portrait(std::int64_t champion_id, const QImage& image) {
    _portraits[champion_id] = image;
    for (ChampionRow& row : _champ_rows) {
        if (row.champion_id == champion_id) {
            row.portrait->set_image(image);
        }
    }
    // Id 0 means that the header shows no champion, as leave_champ_select() sets it, so a picture
    // stored under 0 must not appear there.
    if (_my_champion_id != 0 && _my_champion_id == champion_id) {
        _my_portrait->set_image(image);
    }
}

// An unknown id gives a null image, which empties the label, so a reused row does not keep the
// previous champion's picture.
QImage BenchPanel::_portrait(std::int64_t champion_id) const {
    const auto found = _portraits.find(champion_id);
    return found != _portraits.end() ? found->second : QImage();
}

// `index` must equal the current size of _champ_rows: the row is appended at the end, and its
// event hooks keep that number for good.
void BenchPanel::_create_champ_row(int index) {
    ChampionRow row;
    row.frame = new QFrame(_champ_frame);
    row.frame->setObjectName(u"champ_row_%1"_s.arg(index));
    row.frame->setFixedHeight(kRowHeight);
    QGridLayout* grid = make_grid(row.frame);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);  // the separator sits on the row's bottom edge

    row.key = new QLabel(row.frame);
    row.key->setObjectName(u"champ_key_%1"_s.arg(index));
    row.key->setFont(theme::font(14, true));
    row.key->setAlignment(Qt::AlignCenter);
    row.key->setMinimumWidth(36);
    theme::style_label(row.key, theme::kMuted, theme::kPanel, 5);
    grid_place(grid, row.key, {0, 0}, Qt::AlignCenter, QMargins(6, 5, 10, 5));

    // Always in place, empty until the champion's picture comes: the names stay in one column whichever
    // rows have a picture, and a picture that comes late moves no text under the pointer.
    row.portrait = new PortraitLabel(kRowPortraitSide, kRowPortraitRadius, row.frame);
    row.portrait->setObjectName(u"champ_portrait_%1"_s.arg(index));
    grid_place(grid, row.portrait, {0, 1}, Qt::AlignCenter, QMargins(0, 3, 4, 3));

    row.name = new QLabel(row.frame);
    row.name->setObjectName(u"champ_name_%1"_s.arg(index));
    row.name->setFont(theme::font(15, false));
    row.name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.name->setMinimumWidth(1);
    theme::style_label(row.name, theme::kWhite);
    grid_place(grid, row.name, {0, 2}, Qt::AlignVCenter, QMargins(4, 5, 4, 5));

    row.check = new QLabel(row.frame);
    row.check->setObjectName(u"champ_check_%1"_s.arg(index));
    row.check->setFont(theme::font(16, false));
    row.check->setAlignment(Qt::AlignCenter);
    row.check->setMinimumWidth(28);
    theme::style_label(row.check, theme::kFaint);
    grid_place(grid, row.check, {0, 3}, Qt::AlignCenter, QMargins(4, 5, 8, 5));

    auto* separator = new QFrame(row.frame);
    separator->setObjectName(u"champ_separator_%1"_s.arg(index));
    separator->setFixedHeight(1);
    theme::style_frame(separator, theme::kRowLine, 0);
    grid_place(grid, separator, {.row = 1, .column = 0, .column_span = 4}, Qt::AlignVCenter,
               QMargins(6, 0, 6, 0));

    // Entering any part of the row lights it. Leaving is taken from the frame alone: Qt tells a label that
    // the pointer left it when the pointer only moved on to the frame around it.
    QFrame* frame = row.frame;
    for (QWidget* part : {static_cast<QWidget*>(row.frame), static_cast<QWidget*>(row.key),
                          static_cast<QWidget*>(row.portrait), static_cast<QWidget*>(row.name),
                          static_cast<QWidget*>(row.check)}) {
        // Captures the index because `row` is a local that is moved into _champ_rows below.
        // Colours are looked up when the event comes, so they follow the row's latest selection.
        hook_events(part, [this, index, part, frame](QEvent* event) {
            switch (event->type()) {
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonDblClick:  // the second press of a quick double click
                    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                        select_row(index);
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
    // Comes before _place_row(), which finds the frame through _champ_rows.
    _champ_rows.push_back(std::move(row));
    _place_row(index);
}

// Sets every changeable part of the row, since the same widgets may have shown another champion or
// state before.
void BenchPanel::_update_champ_row(int index, const ChampionEntry& champion, bool selected, bool on_cooldown,
                                   SwapState state) {
    ChampionRow& row = _champ_rows[static_cast<size_t>(index)];
    row.frame->show();
    row.normal_bg = selected ? theme::kRowSelected : theme::kTransparent;
    row.hover_bg = selected ? theme::kRowSelectedHover : theme::kRowHover;
    // Applies even with the pointer over the row; the hover colour returns with the next Enter
    // event.
    _set_row_background(index, row.normal_bg);

    // Counts from 1, so index 9 shows 10, the row that Alt+0 picks.
    row.key->setText(u" %1 "_s.arg(index + 1));
    row.champion_id = champion.id;
    row.portrait->set_image(_portrait(champion.id));

    std::string text = champion.name;
    const char* color = theme::kWhite;
    bool bold = false;
    // Selection outranks the cooldown: while a swap waits, the chosen name is gold and the others
    // are muted.
    if (selected) {
        bold = true;
        if (state == SwapState::kSwapping) {
            text = "⟳ " + champion.name;
            color = theme::kCoral;
        } else if (state == SwapState::kSwapped) {
            text = "✓ " + champion.name;
            color = theme::kTeal;
        } else {
            color = theme::kGold;
        }
    } else if (on_cooldown) {
        color = theme::kMuted;
    }
    row.name->setText(q(text));
    row.name->setFont(theme::font(15, bold));
    theme::style_label(row.name, color);

    row.check->setText(selected ? u"☑"_s : u"☐"_s);
    theme::style_label(row.check, selected ? theme::kGold : theme::kFaint);
    emit row_redrawn(index);
}

void BenchPanel::_set_row_background(int index, const std::string& color) {
    ChampionRow& row = _champ_rows[static_cast<size_t>(index)];
    theme::style_frame(row.frame, color, 6);
}

// Takes an index from 0. The mouse hooks pass it as it is, while the window takes one off the
// key's number, so key 10 arrives as 9.
void BenchPanel::select_row(int index) {
    if (!_in_champ_select) {
        return;
    }
    // Checked against the ids, not _champ_rows, which can hold hidden rows from a fuller bench.
    // With five champions, key 8 gives index 7 and does nothing. The negative test comes first
    // because the cast would turn -1 into a huge number.
    if (index < 0 || static_cast<size_t>(index) >= _row_ids.size()) {
        return;
    }
    // The row's champion as drawn: the monitor takes it only while it is still on the bench. The second
    // press of a quick double click comes before the first one's snapshot: it takes back what the first
    // asked for, as it would once that champion shows as waiting.
    const std::int64_t champion = _row_ids[static_cast<size_t>(index)];
    if (_row_waits(index) || _asked_id == champion) {
        // If only _asked_id matched, a third press before the next snapshot asks again; if the row
        // was already waiting, it cancels again.
        _asked_id.reset();
        emit cancel_requested();
    } else {
        // Noted before the signal goes out: if a slot refreshed the panel at once, _take_state()
        // would clear it, and setting it afterwards would bring back a settled request.
        _asked_id = champion;
        emit swap_requested(champion);
    }
}

// Accepts any index: one out of range, or no champion waiting, gives false.
bool BenchPanel::_row_waits(int index) const {
    return _waiting_id && index >= 0 && static_cast<size_t>(index) < _row_ids.size() &&
           _row_ids[static_cast<size_t>(index)] == *_waiting_id;
}

}  // namespace kestrova
