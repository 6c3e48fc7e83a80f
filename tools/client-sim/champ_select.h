#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sim {

using Clock = std::chrono::steady_clock;

// One player of the user's team.
struct TeamMember {
    int cell_id = 0;
    int champion_id = 0;
    int rerolls_left = 0;
};

// One ARAM champion select: the user's team, the shared bench and the countdown. Plain data with
// the moves the client allows; the simulator guards it with its lock.
class ChampSelect {
  public:
    static constexpr size_t kTeamSize = 5;
    // The client shows at most this many bench champions; a reroll onto a full bench pushes the
    // oldest one out.
    static constexpr size_t kBenchLimit = 10;

    ChampSelect(std::vector<TeamMember> team, int local_cell, Clock::time_point deadline,
                Clock::duration total, long long game_id);

    int local_cell() const { return _local_cell; }
    const std::vector<TeamMember>& team() const { return _team; }
    const std::vector<int>& bench() const { return _bench; }
    Clock::time_point deadline() const { return _deadline; }
    const TeamMember* member(int cell) const;
    int local_champion() const;
    bool on_bench(int champion) const;
    // On the team or on the bench: a champion appears once in a champion select.
    bool in_use(int champion) const;

    // The member in `cell` takes `champion` from the bench, and their champion takes its bench slot.
    // False (and nothing changes) when the champion is not on the bench or no member has that cell.
    bool take_from_bench(int cell, int champion);
    // The member in `cell` gets `fresh`; their old champion joins the end of the bench.
    bool reroll(int cell, int fresh);

    // Direct changes from the control interface; `validate` tells whether the result is possible.
    void set_bench(std::vector<int> bench) { _bench = std::move(bench); }
    bool set_champion(int cell, int champion);
    bool set_local_cell(int cell);
    void set_time_left(Clock::time_point now, Clock::duration left);
    // Why the session is impossible (a champion twice, a bench too long), or nothing when it is fine.
    std::optional<std::string> validate() const;

    // The body of GET /lol-champ-select/v1/session at `now`.
    nlohmann::json to_json(Clock::time_point now) const;

  private:
    TeamMember* _find(int cell);

    std::vector<TeamMember> _team;
    std::vector<int> _bench;
    int _local_cell;
    Clock::time_point _deadline;
    Clock::duration _total;
    long long _game_id;
};

}  // namespace kestrova::sim
