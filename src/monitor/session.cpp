// The champion-select session: entering, leaving, reading each session, snapshots, and the ready check.
#include <climits>
#include <stdexcept>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "lcu/json_values.h"
#include "monitor/champ_select_monitor.h"

namespace kestrova {
namespace {

using json = nlohmann::json;
using detail::as_integer;
using detail::is_false_like;
using detail::member;

// The container `key` of `session`: an empty one when absent or false-like, a failure when it is
// something else than the kind expected.
const json& container(const json& session, const char* key, json::value_t kind, const char* what) {
    static const json empty_object = json::object();
    static const json empty_array = json::array();
    const json& value = member(session, key);
    if (is_false_like(value)) {
        return kind == json::value_t::object ? empty_object : empty_array;
    }
    if (value.type() != kind) {
        throw std::runtime_error(std::string("选人会话格式错误: \"") + key + "\" 不是" + what);
    }
    return value;
}

int countdown_of(const json& session) {
    const json& timer = container(session, "timer", json::value_t::object, "对象");
    const std::int64_t milliseconds = as_integer(member(timer, "adjustedTimeLeftInPhase")).value_or(0);
    if (milliseconds <= 0) {
        return 0;
    }
    const std::int64_t seconds = milliseconds / 1000;
    return seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds);
}

std::int64_t champion_id_of(const json& entry) {
    return as_integer(member(entry, "championId")).value_or(0);
}

std::int64_t my_champion_of(const json& session) {
    const std::optional<std::int64_t> my_cell =
        session.contains("localPlayerCellId") ? as_integer(session["localPlayerCellId"]) : std::int64_t{-1};
    const json& team = container(session, "myTeam", json::value_t::array, "数组");
    for (const json& player : team) {
        if (!player.is_object()) {
            throw std::runtime_error("选人会话格式错误: \"myTeam\" 的成员不是对象");
        }
        const std::optional<std::int64_t> cell = as_integer(member(player, "cellId"));
        if (my_cell && cell && *cell == *my_cell) {
            return champion_id_of(player);
        }
    }
    return 0;
}

}  // namespace

void ChampSelectMonitor::_enter_champ_select() {
    {
        std::lock_guard lock(_lock);
        _in_champ_select = true;
        _pending_target.reset();
        _display_target.reset();
        // The swap cooldown starts afresh in every champion select.
        _last_swap_time = 0.0;
        _retry_after = 0.0;
        _swap_verify_deadline = 0.0;
        _swapped_at = 0.0;
        _swap_started_at = 0.0;
        ++_swap_epoch;
        _swap_http_succeeded = false;
        _set_state(STATE_READY);
    }
    _log("进入选人阶段");
    if (on_enter) {
        on_enter();
    }
}

void ChampSelectMonitor::_leave_champ_select() {
    {
        std::lock_guard lock(_lock);
        _in_champ_select = false;
        _available_champions = {};
        _countdown = 0;
        _bench_enabled = false;
        _my_champion_id = 0;
        _pending_target.reset();
        _display_target.reset();
        ++_swap_epoch;  // a worker still in flight now finds its epoch stale
        _swap_http_succeeded = false;
        _set_state(STATE_IDLE);
    }
    _log("选人阶段结束");
    if (on_leave) {
        on_leave();
    }
}

void ChampSelectMonitor::_parse_session(const json& session) {
    const int new_countdown = countdown_of(session);
    const std::int64_t my_champion = my_champion_of(session);

    std::vector<ChampionEntry> bench;
    for (const json& entry : container(session, "benchChampions", json::value_t::array, "数组")) {
        if (!entry.is_object()) {
            throw std::runtime_error("选人会话格式错误: \"benchChampions\" 的成员不是对象");
        }
        const std::int64_t id = champion_id_of(entry);
        if (id != 0) {
            bench.push_back({id, _name_mapper->get_name(id)});
        }
    }
    const bool enabled = !is_false_like(member(session, "benchEnabled"));

    std::lock_guard lock(_lock);
    _countdown = new_countdown;
    _my_champion_id = my_champion;
    _bench_enabled = enabled;
    _available_champions = std::move(bench);
}

StateSnapshot ChampSelectMonitor::get_state_snapshot() {
    std::lock_guard lock(_lock);
    StateSnapshot snapshot;
    snapshot.in_champ_select = _in_champ_select;
    snapshot.available_champions = _available_champions;
    snapshot.pending_target = _pending_target;
    snapshot.display_target = _display_target;
    snapshot.state = _state;
    snapshot.countdown = _countdown;
    snapshot.my_champion_name =
        _my_champion_id != 0 ? _name_mapper->get_name(_my_champion_id) : std::string();
    snapshot.bench_enabled = _bench_enabled;
    snapshot.cooldown_remaining = get_cooldown_remaining();
    snapshot.is_cooldown_over = _is_cooldown_over();
    return snapshot;
}

void ChampSelectMonitor::set_auto_accept(bool enabled) {
    std::lock_guard lock(_lock);
    _auto_accept_enabled = enabled;
    if (!enabled) {
        _ready_check_accepted = false;
    }
}

void ChampSelectMonitor::_check_ready_check() {
    if (!_auto_accept_enabled) {
        return;
    }
    const GetResult ready_check = _lcu->get("/lol-matchmaking/v1/ready-check");
    const bool in_progress = ready_check.data && ready_check.data->is_object() &&
                             member(*ready_check.data, "state") == "InProgress";
    if (!in_progress) {
        _ready_check_accepted = false;  // the next ready check is accepted again
        return;
    }
    if (_ready_check_accepted) {
        return;
    }
    if (_lcu->post("/lol-matchmaking/v1/ready-check/accept").ok) {
        _ready_check_accepted = true;
        _log("已自动接受对局");
    }
}

}  // namespace kestrova
