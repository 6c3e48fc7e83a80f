/*
 * Keeps the state of one simulated champion select and turns it into the session's JSON. Players
 * are addressed by cell, and each change to a player first looks the cell up and reports false
 * when nobody has it. Swaps and rerolls keep a champion from appearing twice by themselves; the
 * direct setters do not, so `validate` has to be run after them. Time is stored as a deadline, and
 * what is left is worked out only when the JSON is made.
 */
#include "champ_select.h"

#include <algorithm>
#include <set>

namespace kestrova::sim {

ChampSelect::ChampSelect(std::vector<TeamMember> team, int local_cell, Clock::time_point deadline,
                         Clock::duration total, long long game_id)
    : _team(std::move(team)),
      _local_cell(local_cell),
      _deadline(deadline),
      _total(total),
      _game_id(game_id) {}

// Points into `_team`, so the result lives no longer than this object. Null when no member has the
// cell; callers test for it.
const TeamMember* ChampSelect::member(int cell) const {
    const auto it =
        std::find_if(_team.begin(), _team.end(), [cell](const auto& m) { return m.cell_id == cell; });
    return it != _team.end() ? &*it : nullptr;
}

// Reuses the const lookup. Casting const away is allowed because this method is itself non-const,
// so the members it reaches may be changed.
TeamMember* ChampSelect::_find(int cell) {
    return const_cast<TeamMember*>(std::as_const(*this).member(cell));
}

int ChampSelect::local_champion() const {
    const TeamMember* me = member(_local_cell);
    // 0 stands for no champion; `validate` accepts only positive ids, so it cannot be mistaken for
    // one.
    return me != nullptr ? me->champion_id : 0;
}

bool ChampSelect::on_bench(int champion) const {
    return std::find(_bench.begin(), _bench.end(), champion) != _bench.end();
}

bool ChampSelect::in_use(int champion) const {
    return on_bench(champion) || std::any_of(_team.begin(), _team.end(),
                                             [champion](const auto& m) { return m.champion_id == champion; });
}

// With bench {22, 86} and a taker holding 1, taking 22 leaves the bench {1, 86} and the taker with
// 22.
bool ChampSelect::take_from_bench(int cell, int champion) {
    TeamMember* taker = _find(cell);
    const auto slot = std::find(_bench.begin(), _bench.end(), champion);
    // Both lookups are checked before the first write, so a refused swap leaves team and bench as
    // they were.
    if (taker == nullptr || slot == _bench.end()) {
        return false;
    }
    // The client puts the given-up champion where the taken one was, so the bench keeps its order.
    *slot = std::exchange(taker->champion_id, champion);
    return true;
}

bool ChampSelect::reroll(int cell, int fresh) {
    TeamMember* player = _find(cell);
    // `in_use` covers the player's own champion too, so a reroll has to bring a different one.
    if (player == nullptr || in_use(fresh)) {
        return false;
    }
    // The old champion goes in first and the limit is applied after: a bench of ten grows to
    // eleven for a moment, then loses its front entry.
    _bench.push_back(std::exchange(player->champion_id, fresh));
    if (_bench.size() > kBenchLimit) {
        _bench.erase(_bench.begin());
    }
    // Having no rerolls left does not refuse the move; the count just stays at 0.
    if (player->rerolls_left > 0) {
        --player->rerolls_left;
    }
    return true;
}

bool ChampSelect::set_champion(int cell, int champion) {
    TeamMember* player = _find(cell);
    if (player == nullptr) {
        return false;
    }
    player->champion_id = champion;
    return true;
}

bool ChampSelect::set_local_cell(int cell) {
    if (member(cell) == nullptr) {
        return false;
    }
    _local_cell = cell;
    return true;
}

// The total grows when more time is given than it holds, but never shrinks: with a total of 60 s,
// 90 s left raises it to 90 s, while 10 s left keeps it at 60 s.
void ChampSelect::set_time_left(Clock::time_point now, Clock::duration left) {
    _deadline = now + left;
    _total = std::max(_total, left);
}

std::optional<std::string> ChampSelect::validate() const {
    if (_bench.size() > kBenchLimit) {
        return "the bench holds at most " + std::to_string(kBenchLimit) + " champions";
    }
    // One set serves both loops, so a bench champion is checked against the team as well as
    // against the rest of the bench. The first problem found is the one reported.
    std::set<int> seen;
    for (const TeamMember& m : _team) {
        if (m.champion_id <= 0) {
            return "cell " + std::to_string(m.cell_id) + " has no champion";
        }
        if (!seen.insert(m.champion_id).second) {
            return "champion " + std::to_string(m.champion_id) + " is on the team twice";
        }
    }
    for (const int champion : _bench) {
        if (champion <= 0) {
            return "bench champion ids must be positive";
        }
        if (!seen.insert(champion).second) {
            return "champion " + std::to_string(champion) + " appears twice (team and bench share one pool)";
        }
    }
    return std::nullopt;
}

nlohmann::json ChampSelect::to_json(Clock::time_point now) const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // A deadline already past gives 0, not a negative time.
    const long long left = std::max<long long>(0, duration_cast<milliseconds>(_deadline - now).count());
    // The countdown runs on the steady clock, whose values have no fixed relation to the calendar;
    // the epoch time therefore needs the system clock.
    const long long epoch_ms =
        duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

    nlohmann::json team = nlohmann::json::array();
    // Each member has a count of their own, but the session carries only the local player's; it
    // stays 0 if no member sits in the local cell.
    int rerolls = 0;
    for (const TeamMember& m : _team) {
        team.push_back({{"cellId", m.cell_id},
                        {"championId", m.champion_id},
                        {"championPickIntent", 0},
                        {"assignedPosition", ""},
                        {"summonerId", 2000000000LL + m.cell_id},
                        {"team", m.cell_id < 5 ? 1 : 2},
                        {"spell1Id", 32},
                        {"spell2Id", 4}});
        if (m.cell_id == _local_cell) {
            rerolls = m.rerolls_left;
        }
    }
    // Made an array explicitly, because a default json value is null and an empty bench would be
    // written as null instead of [].
    nlohmann::json bench = nlohmann::json::array();
    for (const int champion : _bench) {
        bench.push_back({{"championId", champion}, {"isPriority", false}});
    }
    return {
        {"actions", nlohmann::json::array()},
        {"allowRerolling", true},
        {"benchChampions", std::move(bench)},
        {"benchEnabled", true},
        {"gameId", _game_id},
        {"isSpectating", false},
        {"localPlayerCellId", _local_cell},
        {"myTeam", std::move(team)},
        {"rerollsRemaining", rerolls},
        {"theirTeam", nlohmann::json::array()},
        {"timer",
         {{"adjustedTimeLeftInPhase", left},
          {"internalNowInEpochMs", epoch_ms},
          {"isInfinite", false},
          {"phase", "BAN_PICK"},
          {"totalTimeInPhase", duration_cast<milliseconds>(_total).count()}}},
    };
}

}  // namespace kestrova::sim
