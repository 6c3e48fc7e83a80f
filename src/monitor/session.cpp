// The champion-select session as the window sees it: entering, leaving, each session from a read or an
// event, snapshots, and the player's intents.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/champion_names.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/session_parser.h"

namespace kestrova {

// Entering comes first because the swap machine ignores sessions while idle. Parsing comes before
// any field is written, so a session that throws leaves the last bench and countdown whole.
void ChampSelectMonitor::_apply_session(const nlohmann::json& session) {
    if (!_in_champ_select) {
        _enter_champ_select();
    }
    const SessionRecord record = parse_session(session);
    _store_session(record);
    _publish_update();
    _pictures.queue().want(record.bench, record.my_champion);
}

void ChampSelectMonitor::session_gone() {
    if (_in_champ_select) {
        _leave_champ_select();
    }
}

void ChampSelectMonitor::session_changed(const nlohmann::json& session) {
    _apply_session(session);
    // Champion select's pace from now on, as when a read had found the session.
    _reads.session_event(_clock());
}

void ChampSelectMonitor::session_ended() {
    session_gone();
    _reads.session_event(std::nullopt);
}

void ChampSelectMonitor::_enter_champ_select() {
    _in_champ_select = true;
    _swaps.machine().enter(_clock());
    _swaps.report();
    _log("进入选人阶段");
    _emit(EnteredChampSelect{});
}

void ChampSelectMonitor::_leave_champ_select() {
    _in_champ_select = false;
    _available_champions = {};
    _countdown = 0;
    _bench_enabled = false;
    _my_champion_id = 0;
    _swaps.machine().leave();
    _swaps.report();
    _reads.champ_select_left();
    // Wanting nothing stops new fetches but does not end those under way.
    _pictures.queue().want({}, 0);
    _log("选人阶段结束");
    _emit(LeftChampSelect{});
}

void ChampSelectMonitor::_store_session(const SessionRecord& session) {
    std::vector<ChampionEntry> bench;
    bench.reserve(session.bench.size());
    for (const std::int64_t id : session.bench) {
        bench.push_back({id, _name_mapper->name(id)});
    }
    _countdown = session.countdown;
    _my_champion_id = session.my_champion;
    _bench_enabled = session.bench_enabled;
    _available_champions = std::move(bench);
    // This may confirm or start a swap, so `_apply_session` publishes only afterwards and the
    // window gets the resulting state.
    _swaps.machine().session_seen(session.bench, session.my_champion, _clock());
    _swaps.report();
}

StateSnapshot ChampSelectMonitor::_snapshot() const {
    const SteadyTime now = _clock();
    const SwapMachine& swaps = _swaps.machine();
    StateSnapshot snapshot;
    snapshot.in_champ_select = _in_champ_select;
    snapshot.available_champions = _available_champions;
    snapshot.pending_target = swaps.pending_target();
    snapshot.display_target = swaps.display_target();
    snapshot.state = swaps.state();
    snapshot.countdown = _countdown;
    snapshot.my_champion_id = _my_champion_id;
    snapshot.my_champion_name = _my_champion_id != 0 ? _name_mapper->name(_my_champion_id) : std::string();
    snapshot.bench_enabled = _bench_enabled;
    if (!swaps.is_cooldown_over(now)) {
        // `now` cancels out: the result is the last swap plus the cooldown, the same moment in
        // each snapshot however late it is taken.
        snapshot.cooldown_ends = now + swaps.cooldown_remaining(now);
    }
    return snapshot;
}

// This and the next two only queue their work. The loop runs it later, so the state is touched on
// the loop's thread alone and the caller never learns whether a request was taken up.
void ChampSelectMonitor::set_auto_accept(bool enabled) {
    _post_intent([this, enabled] { _ready_check.set_enabled(enabled); });
}

void ChampSelectMonitor::ask_for(std::int64_t champion_id) {
    _post_intent([this, champion_id] { _ask_for(champion_id); });
}

void ChampSelectMonitor::cancel() {
    _post_intent([this] { _cancel(); });
}

// The champion the row showed, looked up on the bench of now: a row drawn before the bench changed must
// not swap in whoever has taken its place.
bool ChampSelectMonitor::_ask_for(std::int64_t champion_id) {
    if (!_in_champ_select || !_bench_enabled) {
        return false;
    }
    const auto on_bench =
        std::find_if(_available_champions.begin(), _available_champions.end(),
                     [champion_id](const ChampionEntry& entry) { return entry.id == champion_id; });
    // The order of the tests matters: `click` needs a valid entry. If the row showed champion 22
    // and the bench now holds 51 and 81, nothing is clicked. `click` itself refuses while a swap
    // is being made.
    if (on_bench == _available_champions.end() || !_swaps.machine().click(*on_bench, _clock())) {
        return false;
    }
    _swaps.report();
    _publish_update();
    return true;
}

// Only a waiting target can be cancelled. Once the request has been sent, the machine is swapping
// and refuses, and nothing is published.
bool ChampSelectMonitor::_cancel() {
    if (!_swaps.machine().cancel()) {
        return false;
    }
    _swaps.report();
    _publish_update();
    return true;
}

}  // namespace kestrova
