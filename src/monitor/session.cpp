// The champion-select session: entering, leaving, storing each session, snapshots, and the ready check.
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "lcu/json_values.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/session_parser.h"

namespace kestrova {
namespace {

constexpr const char* kReadyCheckPath = "/lol-matchmaking/v1/ready-check";
constexpr const char* kAcceptPath = "/lol-matchmaking/v1/ready-check/accept";

}  // namespace

void ChampSelectMonitor::_enter_champ_select() {
    _in_champ_select = true;
    _swaps.enter(_clock());
    _report(_swaps.take_effects());
    _log("进入选人阶段");
    _emit(EnteredChampSelect{});
}

void ChampSelectMonitor::_leave_champ_select() {
    _in_champ_select = false;
    _available_champions = {};
    _countdown = 0;
    _bench_enabled = false;
    _my_champion_id = 0;
    _swaps.leave();
    _report(_swaps.take_effects());
    _sessionless_read_excused = false;
    _portraits.want({}, 0);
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
    _swaps.session_seen(session.bench, session.my_champion, _clock());
    _report(_swaps.take_effects());
}

StateSnapshot ChampSelectMonitor::_snapshot() const {
    const SteadyTime now = _clock();
    StateSnapshot snapshot;
    snapshot.in_champ_select = _in_champ_select;
    snapshot.available_champions = _available_champions;
    snapshot.pending_target = _swaps.pending_target();
    snapshot.display_target = _swaps.display_target();
    snapshot.state = _swaps.state();
    snapshot.countdown = _countdown;
    snapshot.my_champion_id = _my_champion_id;
    snapshot.my_champion_name = _my_champion_id != 0 ? _name_mapper->name(_my_champion_id) : std::string();
    snapshot.bench_enabled = _bench_enabled;
    if (!_swaps.is_cooldown_over(now)) {
        snapshot.cooldown_ends = now + _swaps.cooldown_remaining(now);
    }
    return snapshot;
}

void ChampSelectMonitor::set_auto_accept(bool enabled) {
    _post_intent([this, enabled] { _set_auto_accept(enabled); });
}

void ChampSelectMonitor::_set_auto_accept(bool enabled) {
    _auto_accept_enabled = enabled;
    if (enabled) {
        _next_ready_check.reset();  // look at once
    } else {
        _ready_check_accepted = false;
    }
}

// The ready check is looked at on a rhythm of its own while connected outside champion select, so that
// a slow session read never holds it back.
bool ChampSelectMonitor::_ready_check_due(SteadyTime now) const {
    return _auto_accept_enabled && _was_connected == true && !_in_champ_select && !_ready_check_under_way &&
           (!_next_ready_check || *_next_ready_check <= now);
}

void ChampSelectMonitor::_check_ready_check() {
    _ready_check_under_way = true;
    _ready_check_announced = false;
    _client_request(HttpMethod::kGet, kReadyCheckPath,
                    [this](const HttpReply& reply) { _on_ready_check(reply); });
}

void ChampSelectMonitor::_on_ready_check(const HttpReply& reply) {
    const GetResult ready_check = to_get_result(reply);
    const bool in_progress = ready_check.data && ready_check.data->is_object() &&
                             detail::member(*ready_check.data, "state") == "InProgress";
    if (!in_progress) {
        _ready_check_accepted = false;  // the next ready check is accepted again
        _ready_check_looked_at();
        return;
    }
    // The client keeps a ready check "InProgress" until it ends, whoever answered it; the player's own
    // answer is "playerResponse". A ready check the player accepted or declined is theirs: nothing is sent
    // for it, now or later.
    const nlohmann::json& response = detail::member(*ready_check.data, "playerResponse");
    if (!response.is_null() && response != "None") {
        _ready_check_accepted = true;
    }
    if (_ready_check_accepted || !_auto_accept_enabled) {
        _ready_check_looked_at();
        return;
    }
    _client_request(HttpMethod::kPost, kAcceptPath, [this](const HttpReply& accept) { _on_accept(accept); });
}

void ChampSelectMonitor::_on_accept(const HttpReply& reply) {
    if (to_post_result(reply).ok) {
        _ready_check_accepted = true;
        _log("已自动接受对局");
    }
    _ready_check_looked_at();
}

void ChampSelectMonitor::_ready_check_looked_at() {
    _ready_check_under_way = false;
    // A ready check announced while this look was under way may be newer than what it saw: look again now.
    _next_ready_check = _clock();
    if (!std::exchange(_ready_check_announced, false)) {
        *_next_ready_check += kReadyCheckInterval;
    }
}

}  // namespace kestrova
