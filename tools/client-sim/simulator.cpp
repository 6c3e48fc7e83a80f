/*
 * Runs a state machine of four phases: idle, ready check, champion select and game, then idle
 * again. `tick` drives it by the clock through `step_flow`, while the endpoint and control methods
 * read it or change it from outside. The methods that others call take `_lock`, and the helpers
 * they share, such as the `_locked` ones, `enter_*` and `event`, count on it being held. A change
 * of state is made first and then reported through `event`, which passes the text on, updates the
 * history from the current state and calls the change listener, so both callbacks run under the
 * lock.
 */
#include "simulator.h"

#include <algorithm>
#include <array>

#include "champions.h"
#include "rpc_error.h"

namespace kestrova::sim {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The flow's pace at speed 1. The real client searches for a while, gives ten seconds to accept,
// and an ARAM champion select lasts about a minute; a game is cut to half a minute for demos.
constexpr milliseconds kSearching = 8s;
constexpr milliseconds kReadyCheckExpiry = 10s;
// Counted from the player's acceptance, not from the opening of the ready check.
constexpr milliseconds kOthersAccept = 2s;
constexpr milliseconds kChampSelect = 60s;
constexpr milliseconds kFirstTeammateAction = 1500ms;
constexpr milliseconds kTeammateActionMin = 2s;
constexpr milliseconds kTeammateActionMax = 6s;
constexpr milliseconds kInGame = 30s;

constexpr std::array<std::pair<Phase, std::string_view>, 4> kPhaseNames{{
    {Phase::kIdle, "idle"},
    {Phase::kReadyCheck, "ready-check"},
    {Phase::kChampSelect, "champ-select"},
    {Phase::kInGame, "in-game"},
}};

// A time already past gives 0 rather than a negative number. Fractions are cut off, so 0.4 ms left
// also reads as 0.
long long ms_until(Clock::time_point now, Clock::time_point then) {
    return std::max<long long>(0, std::chrono::duration_cast<milliseconds>(then - now).count());
}

}  // namespace

std::string_view phase_name(Phase phase) {
    for (const auto& [value, name] : kPhaseNames) {
        if (value == phase) {
            return name;
        }
    }
    // Reached by a value that the table lacks.
    return "idle";
}

const char* Simulator::response_name(Response response) {
    switch (response) {
        case Response::kAccepted:
            return "Accepted";
        case Response::kDeclined:
            return "Declined";
        case Response::kNone:
            break;
    }
    return "None";
}

// The match is exact, case included: "in-game" is found, "In-Game" gives nullopt.
std::optional<Phase> parse_phase(std::string_view name) {
    for (const auto& [value, known] : kPhaseNames) {
        if (known == name) {
            return value;
        }
    }
    return std::nullopt;
}

// `scaled` reads `_settings`, so `_settings` must be declared before `_phase_ends` in the class:
// members are initialised in the order of their declaration, not of this list.
Simulator::Simulator(Settings settings, EventSink events, ChangeListener changes)
    : _settings(settings),
      _events(std::move(events)),
      _changes(std::move(changes)),
      _random(settings.seed),
      _automatic(settings.automatic),
      _swap_cooldown(settings.swap_cooldown),
      _phase_ends(Clock::now() + scaled(kSearching)) {}

// At speed 10 the 8 s of searching become 800 ms. The speed is a divisor and so must not be 0. The
// swap cooldown, the delay of a late swap and the pace of the timer updates do not pass through
// here; they are used as given.
Clock::duration Simulator::scaled(milliseconds at_real_speed) const {
    return std::chrono::duration_cast<Clock::duration>(at_real_speed / _settings.speed);
}

// ---- what the endpoints report -------------------------------------------------------------------

std::optional<nlohmann::json> Simulator::session() const {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kChampSelect || !_champ_select) {
        return std::nullopt;
    }
    return _champ_select->to_json(Clock::now());
}

std::optional<nlohmann::json> Simulator::ready_check() const {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kReadyCheck || !_ready_check) {
        return std::nullopt;
    }
    // Real seconds, not scaled ones: at speed 10 the ready check expires when this reads about 1,
    // not 10.
    const double elapsed = std::chrono::duration<double>(Clock::now() - _ready_check->opened).count();
    return nlohmann::json{{"declinerIds", nlohmann::json::array()},
                          {"dodgeWarning", "None"},
                          {"playerResponse", response_name(_ready_check->response)},
                          // Open until it ends, whoever answered: the player's answer is playerResponse.
                          {"state", "InProgress"},
                          {"suppressUx", false},
                          {"timer", elapsed}};
}

// Accepting twice is answered with 204 both times, because `accept_locked` ignores the second
// call. A decline is final: it gives 409 until the check ends.
Answer Simulator::accept_ready_check() {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kReadyCheck || !_ready_check) {
        return {404, rpc_error(404, "No ready check is in progress.")};
    }
    if (_ready_check->response == Response::kDeclined) {
        return {409, rpc_error(409, "The ready check was declined.")};
    }
    accept_locked(Clock::now(), "accepted");
    return {204, std::nullopt};
}

// Stricter than `accept_ready_check`: a second answer is refused even if it repeats the first.
ControlResult Simulator::player_answer_ready_check(bool accept) {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kReadyCheck || !_ready_check) {
        return ControlResult::refuse(409, "No ready check is in progress.");
    }
    if (_ready_check->response != Response::kNone) {
        return ControlResult::refuse(409, "The ready check was already answered.");
    }
    if (accept) {
        accept_locked(Clock::now(), "accepted by the player");
    } else {
        // The check stays open after a decline. `step_flow` ends it at `expires` and goes back to
        // the search, as it does for a check without an answer.
        _ready_check->response = Response::kDeclined;
        event("ready check declined by the player");
    }
    return {};
}

// The caller holds the lock and has made sure that `_ready_check` is set. The first answer stands,
// so a repeated acceptance does not push the start of champion select back. From here
// `_phase_ends` decides instead of `expires`: at speed 1, accepting 9.5 s after the opening leads
// to champion select at 11.5 s, although the check would have expired at 10 s.
void Simulator::accept_locked(Clock::time_point now, const char* how) {
    if (_ready_check->response != Response::kNone) {
        return;
    }
    _ready_check->response = Response::kAccepted;
    _phase_ends = now + scaled(kOthersAccept);
    event(std::string("ready check ") + how);
}

// Says why a swap is not possible now, as a status and a message, or nothing when it may go ahead;
// it changes nothing itself. The order of the checks decides the answer: a champion that is not on
// the bench gives 400 even while the cooldown runs.
std::optional<std::pair<int, std::string>> Simulator::swap_refusal(int champion,
                                                                   Clock::time_point now) const {
    if (_phase != Phase::kChampSelect || !_champ_select) {
        return std::pair(404, "No active champion select session.");
    }
    if (!_champ_select->on_bench(champion)) {
        return std::pair(400, "Champion " + std::to_string(champion) + " is not on the bench.");
    }
    // The end of the cooldown itself already counts as allowed. Since `ms_until` cuts off
    // fractions, a refusal in the last millisecond can say 0 ms.
    if (now < _next_swap_allowed) {
        return std::pair(409, "Bench swap is on cooldown for " +
                                  std::to_string(ms_until(now, _next_swap_allowed)) + " ms.");
    }
    return std::nullopt;
}

Answer Simulator::swap(int champion, SwapPlan plan) {
    std::lock_guard lock(_lock);
    // Taken under the lock, so that the cooldown starts when the swap is carried out, however long the
    // request waited before.
    const Clock::time_point now = Clock::now();
    // The answer and the effect are separate: `swap_refusal` settles whether the request is
    // accepted, and the plan then settles when, or whether, an accepted swap shows.
    const std::string name = describe_champion(champion);
    if (plan.effect == SwapEffect::kTakenFirst && _phase == Phase::kChampSelect && _champ_select &&
        _champ_select->on_bench(champion)) {
        if (const std::optional<int> cell = random_teammate()) {
            // Read before the bench is touched, since taking a champion replaces the one the
            // member holds.
            const int given_up = _champ_select->member(*cell)->champion_id;
            _champ_select->take_from_bench(*cell, champion);
            event("teammate in cell " + std::to_string(*cell) + " took " + name +
                  " from the bench just before the swap, leaving " + describe_champion(given_up));
        }
    }
    if (const auto refusal = swap_refusal(champion, now)) {
        const auto& [status, message] = *refusal;
        // A 404 gets no event: outside champion select there is no swap to report on.
        if (status == 400) {
            event("swap to " + name + " refused: not on the bench");
        } else if (status == 409) {
            event("swap to " + name + " refused: cooldown, " +
                  std::to_string(ms_until(now, _next_swap_allowed)) + " ms left");
        }
        return {status, rpc_error(status, message)};
    }
    // Starts for an accepted swap whatever its effect, so a swap that shows late or not at all
    // blocks the next one too. A refused request has returned above and does not extend the pause.
    _next_swap_allowed = now + _swap_cooldown;
    switch (plan.effect) {
        case SwapEffect::kNow: {
            const int given_up = _champ_select->local_champion();
            _champ_select->take_from_bench(_champ_select->local_cell(), champion);
            _history.swap(now, champion, History::SwapBy::kRequest);
            event("swap to " + name + ": done, " + describe_champion(given_up) + " went to the bench");
            break;
        }
        case SwapEffect::kLate: {
            // Without a delay `due` stays empty, and the swap waits for `release_held_swaps`; with
            // one, the first `tick` at or after that time carries it out.
            std::optional<Clock::time_point> due;
            if (plan.delay) {
                due = now + *plan.delay;
            }
            // The bench is left as it is, so a teammate can still take the champion before the
            // swap shows. The serial ties the swap to this champion select, and `apply_held` drops
            // it if another one has begun.
            _held.push_back({champion, _session_serial, due});
            event("swap to " + name + ": accepted, shows " +
                  (plan.delay ? "in " + std::to_string(plan.delay->count()) + " ms"
                              : std::string("when released")));
            break;
        }
        case SwapEffect::kNever:
            // The requester gets the same 204 as for a swap that works; the session is what tells
            // them apart.
            event("swap to " + name + ": accepted, but it will never show");
            break;
        case SwapEffect::kTakenFirst:
            break;  // the champion left the bench above, so the refusal has answered
    }
    return {204, std::nullopt};
}

// ---- control --------------------------------------------------------------------------------------

void Simulator::set_phase(Phase phase) {
    std::lock_guard lock(_lock);
    set_phase_locked(phase);
}

// Deals a random champion select and then applies `change` to it, all under one lock, so no reader
// sees the state in between. Holding back `_announcing` silences the change listener alone: the
// event texts and the history still get both steps.
ControlResult Simulator::start_champ_select(const ChampSelectChange& change) {
    std::lock_guard lock(_lock);
    // The champion select dealt at random is not announced: the change below gives it its shape first.
    _announcing = false;
    set_phase_locked(Phase::kChampSelect);
    _announcing = true;
    ControlResult result = change_champ_select_locked(change);
    // A refused change leaves the dealt session running. The event also announces it, which the
    // listener would otherwise have missed while `_announcing` was off.
    if (!result.ok()) {
        event("control: champion select left as dealt");
    }
    return result;
}

// Opens the check and declines it under one lock, so `ready_check` cannot be read while the answer
// is still "None". The listener is called once, for the finished state.
void Simulator::start_declined_ready_check() {
    std::lock_guard lock(_lock);
    _announcing = false;
    set_phase_locked(Phase::kReadyCheck);
    _announcing = true;
    _ready_check->response = Response::kDeclined;
    event("ready check declined by the player as it opened");
}

// Setting the current phase again restarts it, which for champion select means a new deal and a
// new serial.
void Simulator::set_phase_locked(Phase phase) {
    const Clock::time_point now = Clock::now();
    // Sent before the switch, so this event still carries the old phase to the history and the
    // listener; the `enter_*` method then sends one with the new phase.
    event(std::string("control: phase set to ") + std::string(phase_name(phase)));
    switch (phase) {
        case Phase::kIdle:
            enter_idle(now);
            break;
        case Phase::kReadyCheck:
            enter_ready_check(now);
            break;
        case Phase::kChampSelect:
            enter_champ_select(now);
            break;
        case Phase::kInGame:
            enter_in_game(now);
            break;
    }
}

void Simulator::set_automatic(bool automatic) {
    std::lock_guard lock(_lock);
    // Switching to the mode already in force must not restart the timers below.
    if (automatic == _automatic) {
        return;
    }
    _automatic = automatic;
    const Clock::time_point now = Clock::now();
    // A phase that sat still under manual control gets its full length from now on, rather than
    // ending the moment the flow resumes.
    _phase_ends = now + scaled(_phase == Phase::kInGame ? kInGame : kSearching);
    // Both times are moved, so that a check opened long ago neither expires nor is accepted by the
    // simulated player on the next tick.
    if (_ready_check) {
        _ready_check->expires = now + scaled(kReadyCheckExpiry);
        _ready_check->player_accepts = now + scaled(_settings.player_accepts_after.value_or(0ms));
        // An accepted check waits for the others, 2 s at speed 1, rather than for the search time
        // set above.
        if (_ready_check->response == Response::kAccepted) {
            _phase_ends = now + scaled(kOthersAccept);
        }
    }
    // `step_flow` looks at this during champion select alone, and `enter_champ_select` sets it
    // afresh, so it does no harm in another phase.
    _next_teammate_action = now + scaled(kFirstTeammateAction);
    event(automatic ? "control: automatic flow on" : "control: automatic flow off");
}

// A running pause can get shorter here but not longer: with 3 s left, a new cooldown of 1 s leaves
// 1 s, and one of 10 s leaves the 3 s and counts in full from the next swap.
void Simulator::set_swap_cooldown(milliseconds cooldown) {
    std::lock_guard lock(_lock);
    _swap_cooldown = cooldown;
    // The new pause also replaces one that is running, so that tests can lift it at once.
    _next_swap_allowed = std::min(_next_swap_allowed, Clock::now() + cooldown);
    event("control: swap cooldown set to " + std::to_string(cooldown.count()) + " ms");
}

ControlResult Simulator::change_champ_select(const ChampSelectChange& change) {
    std::lock_guard lock(_lock);
    return change_champ_select_locked(change);
}

// Applies the parts of `change` in a fixed order, because later parts build on earlier ones: the
// user's cell comes first, then the team, then the user's own champion, which overrides that
// cell's entry in the team.
ControlResult Simulator::change_champ_select_locked(const ChampSelectChange& change) {
    if (_phase != Phase::kChampSelect || !_champ_select) {
        return ControlResult::refuse(409, "not in champion select");
    }
    // The work is done on a copy, so a refusal at a later step leaves the running session as it
    // was.
    ChampSelect next = *_champ_select;
    if (change.local_cell && !next.set_local_cell(*change.local_cell)) {
        return ControlResult::refuse(400, "no team member has cell " + std::to_string(*change.local_cell));
    }
    if (change.team) {
        // Champions are matched to members by position, so the list must name one for each member,
        // the user included.
        if (change.team->size() != next.team().size()) {
            return ControlResult::refuse(400,
                                         "team needs " + std::to_string(next.team().size()) + " champions");
        }
        for (size_t i = 0; i < change.team->size(); ++i) {
            next.set_champion(next.team()[i].cell_id, (*change.team)[i]);
        }
    }
    if (change.champion) {
        // Goes to the cell that `local_cell` may just have chosen, not to the user's former one.
        next.set_champion(next.local_cell(), *change.champion);
    }
    if (change.bench) {
        next.set_bench(*change.bench);
    }
    if (change.time_left) {
        next.set_time_left(Clock::now(), *change.time_left);
    }
    if (!change.team) {
        // The team was dealt at random, so a member may hold a champion that the command puts on the
        // bench or gives the user; they get another one, so that a test names only what it cares about.
        const auto redeal = [&](int cell) {
            // Looks at `next` as it stands by now, with earlier replacements in it. With no free
            // champion left the member keeps the old one, and `validate` has the last word.
            if (const auto fresh = random_free_champion(next)) {
                next.set_champion(cell, *fresh);
            }
        };
        // A champion that the command names for the user is not replaced, even if the command also
        // benches it; such a pair goes to `validate` as it is. The user comes before the teammates
        // because they are compared with the user's final champion.
        if (!change.champion && next.on_bench(next.local_champion())) {
            redeal(next.local_cell());
        }
        // Loops over a copy of the team, since `redeal` changes the members of `next` on the way.
        for (const TeamMember& member : std::vector<TeamMember>(next.team())) {
            if (member.cell_id != next.local_cell() &&
                (next.on_bench(member.champion_id) || member.champion_id == next.local_champion())) {
                redeal(member.cell_id);
            }
        }
    }
    if (const auto problem = next.validate()) {
        return ControlResult::refuse(400, *problem);
    }
    *_champ_select = std::move(next);
    // Comes after the assignment, since `event` and `team_text` read `_champ_select`.
    event("control: champion select changed; " + team_text());
    return {};
}

// The swap cooldown is the user's and is neither checked nor started here.
ControlResult Simulator::teammate_take(int champion, std::optional<int> cell) {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kChampSelect || !_champ_select) {
        return ControlResult::refuse(409, "not in champion select");
    }
    if (!_champ_select->on_bench(champion)) {
        return ControlResult::refuse(409, "champion " + std::to_string(champion) + " is not on the bench");
    }
    if (!cell) {
        cell = random_teammate();
    }
    // Also refuses the user's own cell, which `player_swap` is for. The null check must come
    // before `member` is dereferenced below.
    if (!cell || *cell == _champ_select->local_cell() || _champ_select->member(*cell) == nullptr) {
        return ControlResult::refuse(400, "no teammate has that cell");
    }
    const int given_up = _champ_select->member(*cell)->champion_id;
    _champ_select->take_from_bench(*cell, champion);
    event("teammate in cell " + std::to_string(*cell) + " took " + describe_champion(champion) +
          " from the bench, leaving " + describe_champion(given_up));
    // Returns the cell so that a caller who named none learns which teammate was picked.
    return {200, "", {{"cell", *cell}}};
}

// Without a cell or a champion, a random one is chosen, and the result names both. `rerolls_left`
// is not looked at here, as it is in `teammate_acts`.
ControlResult Simulator::teammate_reroll(std::optional<int> cell, std::optional<int> champion) {
    std::lock_guard lock(_lock);
    if (_phase != Phase::kChampSelect || !_champ_select) {
        return ControlResult::refuse(409, "not in champion select");
    }
    if (!cell) {
        cell = random_teammate();
    }
    if (!cell || *cell == _champ_select->local_cell() || _champ_select->member(*cell) == nullptr) {
        return ControlResult::refuse(400, "no teammate has that cell");
    }
    if (!champion) {
        champion = random_free_champion(*_champ_select);
    }
    // Covers a champion given by the caller as well as a random draw that found none free.
    if (!champion || *champion <= 0 || _champ_select->in_use(*champion)) {
        return ControlResult::refuse(409, "that champion is already in this champion select");
    }
    const int old = _champ_select->member(*cell)->champion_id;
    _champ_select->reroll(*cell, *champion);
    event("teammate in cell " + std::to_string(*cell) + " rerolled " + describe_champion(old) + " into " +
          describe_champion(*champion));
    return {200, "", {{"cell", *cell}, {"champion", *champion}}};
}

// Works at once and shares its rules and cooldown with `swap`: a swap by hand makes a request that
// follows too early fail with 409, and the other way round.
ControlResult Simulator::player_swap(int champion) {
    std::lock_guard lock(_lock);
    const Clock::time_point now = Clock::now();
    if (const auto refusal = swap_refusal(champion, now)) {
        const auto& [status, message] = *refusal;
        // Outside champion select there is nothing to swap in: "not possible now", as elsewhere here.
        return ControlResult::refuse(status == 404 ? 409 : status, message);
    }
    _next_swap_allowed = now + _swap_cooldown;
    const int given_up = _champ_select->local_champion();
    _champ_select->take_from_bench(_champ_select->local_cell(), champion);
    _history.swap(now, champion, History::SwapBy::kHand);
    event("player swapped to " + describe_champion(champion) + " by hand, " + describe_champion(given_up) +
          " went to the bench");
    return {};
}

// Carries out the swaps held without a time; those with one stay for `tick`. The count includes
// swaps that `apply_held` drops because their session is over or the champion has gone.
int Simulator::release_held_swaps() {
    std::lock_guard lock(_lock);
    const Clock::time_point now = Clock::now();
    int released = 0;
    std::vector<HeldSwap> keep;
    for (const HeldSwap& held : _held) {
        if (held.due) {
            keep.push_back(held);
        } else {
            apply_held(held, now);
            ++released;
        }
    }
    _held = std::move(keep);
    return released;
}

nlohmann::json Simulator::state() const {
    std::lock_guard lock(_lock);
    // One reading of the clock serves the whole answer, so the cooldown and the session describe
    // the same moment.
    const Clock::time_point now = Clock::now();
    nlohmann::json state{{"phase", phase_name(_phase)},
                         {"automatic", _automatic},
                         {"speed", _settings.speed},
                         {"swap_cooldown_ms", _swap_cooldown.count()},
                         {"swap_cooldown_left_ms", ms_until(now, _next_swap_allowed)},
                         {"held_swaps", _held.size()},
                         {"ready_check", nullptr},
                         {"session", nullptr}};
    if (_phase == Phase::kReadyCheck && _ready_check) {
        state["ready_check"] = {{"state", "InProgress"},
                                {"playerResponse", response_name(_ready_check->response)}};
    }
    if (_phase == Phase::kChampSelect && _champ_select) {
        state["session"] = _champ_select->to_json(now);
    }
    return state;
}

nlohmann::json Simulator::history() const {
    std::lock_guard lock(_lock);
    return _history.to_json();
}

void Simulator::clear_history() {
    std::lock_guard lock(_lock);
    _history.clear();
}

// ---- the clock ------------------------------------------------------------------------------------

void Simulator::tick() {
    std::lock_guard lock(_lock);
    // Everything below uses this one time. Held swaps and timer updates run under manual control
    // too; `_automatic` holds back the flow alone.
    const Clock::time_point now = Clock::now();
    std::vector<HeldSwap> keep;
    for (const HeldSwap& held : _held) {
        if (held.due && *held.due <= now) {
            apply_held(held, now);
        } else {
            keep.push_back(held);
        }
    }
    _held = std::move(keep);
    // Comes after the held swaps, so that a swap due by the tick that ends champion select still
    // counts in it.
    if (_automatic) {
        step_flow(now);
    }
    if (_settings.timer_updates_per_second > 0 && _phase == Phase::kChampSelect && _champ_select &&
        now >= _next_timer_update) {
        // The timer counted down: the real client announces the whole session again, changed or not.
        _next_timer_update = now + std::chrono::milliseconds(1000 / _settings.timer_updates_per_second);
        // Calls `announce` rather than `event`: a countdown is no news for the event texts or the
        // history. At 4 updates a second the next one is due after 250 ms, and goes out with the
        // first tick from then on.
        announce();
    }
}

// Checks again what was true at the acceptance, because the session may have ended and the bench
// may have changed since. The cooldown is not checked, as the swap was already accepted, but it is
// extended: with a 5 s cooldown, a swap accepted at 0 s and shown at 2 s allows the next one at 7
// s, not 5 s.
void Simulator::apply_held(const HeldSwap& held, Clock::time_point now) {
    const std::string name = describe_champion(held.champion);
    // The phase alone would not do: a later champion select is the same phase with another serial.
    if (held.session_serial != _session_serial || _phase != Phase::kChampSelect || !_champ_select) {
        event("late swap to " + name + " dropped: that champion select is over");
        return;
    }
    const int given_up = _champ_select->local_champion();
    if (!_champ_select->take_from_bench(_champ_select->local_cell(), held.champion)) {
        event("late swap to " + name + " dropped: no longer on the bench");
        return;
    }
    // The cooldown ran from the acceptance; it starts again now that the swap is carried out.
    _next_swap_allowed = std::max(_next_swap_allowed, now + _swap_cooldown);
    _history.swap(now, held.champion, History::SwapBy::kLate);
    event("late swap to " + name + ": now shown, " + describe_champion(given_up) + " went to the bench");
}

// Makes at most one change of phase per call. The new phase is timed from `now`, not from the
// moment the old one was due to end, so a late tick moves the rest of the flow back instead of
// skipping through it.
void Simulator::step_flow(Clock::time_point now) {
    switch (_phase) {
        case Phase::kIdle:
            if (now >= _phase_ends) {
                enter_ready_check(now);
            }
            break;
        case Phase::kReadyCheck:
            if (_ready_check->response == Response::kNone && _settings.player_accepts_after &&
                now >= _ready_check->player_accepts) {
                accept_locked(now, "accepted by the player");
            }
            // An accepted check is left out of the expiry below, so it cannot fall back to the
            // search while the others are still accepting.
            if (_ready_check->response == Response::kAccepted && now >= _phase_ends) {
                enter_champ_select(now);
            } else if (_ready_check->response != Response::kAccepted && now >= _ready_check->expires) {
                event(_ready_check->response == Response::kDeclined
                          ? "ready check ended, declined by the player; back to matchmaking"
                          : "ready check expired without an answer; back to matchmaking");
                enter_idle(now);
            }
            break;
        case Phase::kChampSelect:
            if (now >= _champ_select->deadline()) {
                // Must come before `enter_in_game`, which drops the session that this text reads.
                event("champion select ended; the game starts with " +
                      describe_champion(_champ_select->local_champion()));
                enter_in_game(now);
            } else if (now >= _next_teammate_action) {
                teammate_acts(now);
            }
            break;
        case Phase::kInGame:
            if (now >= _phase_ends) {
                event("game ended");
                enter_idle(now);
            }
            break;
    }
}

// Rolls once for one random teammate. While rerolls are left and the bench is filled, a roll below
// 0.5 rerolls, one from 0.5 to 0.8 takes from the bench and the rest waits. Without rerolls the
// first case falls through, so a roll below 0.8 takes. An empty bench sets the roll to 0, which
// leads to a reroll if the member has one.
void Simulator::teammate_acts(Clock::time_point now) {
    std::uniform_int_distribution<long long> pause(kTeammateActionMin.count(), kTeammateActionMax.count());
    // Set before the early return, so that the next attempt is always a pause away: 2 to 6 s at
    // speed 1.
    _next_teammate_action = now + scaled(milliseconds(pause(_random)));
    const std::optional<int> cell = random_teammate();
    if (!cell) {
        return;
    }
    const TeamMember& member = *_champ_select->member(*cell);
    const auto& bench = _champ_select->bench();
    // Players reroll while they can, and now and then grab something they like from the bench;
    // often they just wait. Someone always rerolls first, so that every champion select has a bench.
    const double roll = bench.empty() ? 0.0 : std::uniform_real_distribution<double>(0, 1)(_random);
    if (member.rerolls_left > 0 && roll < 0.5) {
        if (const auto fresh = random_free_champion(*_champ_select)) {
            // Copied first: `member` refers to the session's own entry, which the reroll changes.
            const int old = member.champion_id;
            _champ_select->reroll(*cell, *fresh);
            event("teammate in cell " + std::to_string(*cell) + " rerolled " + describe_champion(old) +
                  " into " + describe_champion(*fresh));
        }
    } else if (!bench.empty() && roll < 0.8) {
        // Also a copy, since `bench` refers to the session's list and taking the champion alters
        // it.
        const int champion = bench[std::uniform_int_distribution<size_t>(0, bench.size() - 1)(_random)];
        const int given_up = member.champion_id;
        _champ_select->take_from_bench(*cell, champion);
        event("teammate in cell " + std::to_string(*cell) + " took " + describe_champion(champion) +
              " from the bench, leaving " + describe_champion(given_up));
    }
}

// ---- phases ---------------------------------------------------------------------------------------

void Simulator::enter_idle(Clock::time_point now) {
    _phase = Phase::kIdle;
    _ready_check.reset();
    // `_held` is not emptied here; `apply_held` finds the session over and drops those swaps when
    // their turn comes.
    _champ_select.reset();
    _phase_ends = now + scaled(kSearching);
    event("searching for an ARAM match");
}

void Simulator::enter_ready_check(Clock::time_point now) {
    _phase = Phase::kReadyCheck;
    _champ_select.reset();
    // `_phase_ends` is not set for this phase: it has no meaning until `accept_locked` gives it
    // one. The 0 ms stands in when the player does not accept, and `step_flow` checks the setting
    // itself before it looks at that time.
    _ready_check = ReadyCheck{Response::kNone, now, now + scaled(kReadyCheckExpiry),
                              now + scaled(_settings.player_accepts_after.value_or(0ms))};
    event("ready check opened");
}

void Simulator::enter_champ_select(Clock::time_point now) {
    _phase = Phase::kChampSelect;
    _ready_check.reset();
    // Makes swaps held from an earlier champion select stale, and sets this session apart in the
    // history and in the last argument given to `ChampSelect`.
    ++_session_serial;
    // Either side of the map: blue holds cells 0-4, red 5-9, so clients must read localPlayerCellId.
    const int first_cell = std::bernoulli_distribution(0.5)(_random) ? 0 : 5;
    std::vector<TeamMember> team;
    std::vector<int> taken;
    const auto pool = champions();
    // Draws again on a duplicate, so the loop ends only if the table has at least `kTeamSize`
    // different champions.
    while (team.size() < ChampSelect::kTeamSize) {
        const int champion = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(_random)].id;
        if (std::find(taken.begin(), taken.end(), champion) != taken.end()) {
            continue;
        }
        taken.push_back(champion);
        const int rerolls = std::uniform_int_distribution<int>(1, 2)(_random);
        // The size before the push is the member's offset, so on the red side the members get
        // cells 5, 6, 7 and so on.
        team.push_back({first_cell + static_cast<int>(team.size()), champion, rerolls});
    }
    // The range 0 to 4 has to match `kTeamSize`, or the user could get a cell that nobody holds.
    // On the red side a draw of 2 gives cell 7.
    const int local_cell = first_cell + std::uniform_int_distribution<int>(0, 4)(_random);
    _champ_select.emplace(std::move(team), local_cell, now + scaled(kChampSelect), scaled(kChampSelect),
                          7000000000LL + _session_serial);
    _next_teammate_action = now + scaled(kFirstTeammateAction);
    // Whole seconds, rounded down: 60 at speed 1, and 8 at speed 7, where 8571 ms are left.
    event("champion select began (" + std::to_string(ms_until(now, _champ_select->deadline()) / 1000) +
          " s): you are cell " + std::to_string(local_cell) + "; " + team_text());
}

void Simulator::enter_in_game(Clock::time_point now) {
    _phase = Phase::kInGame;
    // Needed even though a game normally follows champion select, because `set_phase` can jump
    // here from a ready check.
    _ready_check.reset();
    _champ_select.reset();
    _phase_ends = now + scaled(kInGame);
    event("in game");
}

// ---- helpers --------------------------------------------------------------------------------------

void Simulator::event(std::string text) {
    // Called without a check, so the sink must be set, whereas the change listener may be empty.
    // Since the lines below read the current state, callers change the state before they report
    // it.
    _events(std::move(text));
    const Clock::time_point now = Clock::now();
    if (_phase == Phase::kChampSelect && _champ_select) {
        _history.session(now, _session_serial, _champ_select->local_champion(), _champ_select->bench());
    } else {
        // Outside champion select the history is told so with each event, which is how it learns
        // that a session has ended.
        _history.session(now, std::nullopt, 0, {});
    }
    if (_phase == Phase::kReadyCheck && _ready_check) {
        _history.ready_check(now, _ready_check->opened, response_name(_ready_check->response));
    } else {
        _history.ready_check(now, std::nullopt, "");
    }
    announce();
}

void Simulator::announce() {
    // Also off while a method prepares a phase in two steps, so that the listener does not get the
    // first half.
    if (_changes && _announcing) {
        const Clock::time_point now = Clock::now();
        Change change;
        change.phase = _phase;
        change.time = now;
        // In the other phases `session` keeps its default, and the listener has the phase to go
        // by.
        if (_phase == Phase::kChampSelect && _champ_select) {
            change.session = _champ_select->to_json(now);
        }
        _changes(change);
    }
}

// Collects the free champions before drawing, instead of drawing until one fits, so it also ends
// when none is free.
std::optional<int> Simulator::random_free_champion(const ChampSelect& session) {
    const auto pool = champions();
    std::vector<int> free;
    for (const Champion& champion : pool) {
        if (!session.in_use(champion.id)) {
            free.push_back(champion.id);
        }
    }
    if (free.empty()) {
        return std::nullopt;
    }
    return free[std::uniform_int_distribution<size_t>(0, free.size() - 1)(_random)];
}

// Reads `_champ_select` unchecked, so callers make sure first that a session is running. The
// user's cell is left out.
std::optional<int> Simulator::random_teammate() {
    std::vector<int> cells;
    for (const TeamMember& m : _champ_select->team()) {
        if (m.cell_id != _champ_select->local_cell()) {
            cells.push_back(m.cell_id);
        }
    }
    if (cells.empty()) {
        return std::nullopt;
    }
    return cells[std::uniform_int_distribution<size_t>(0, cells.size() - 1)(_random)];
}

// Needs a running session as well. Gives a line such as "team: 0=A 1=B(you) 2=C; bench: empty",
// with the text of `describe_champion` in place of the letters.
std::string Simulator::team_text() const {
    std::string text = "team:";
    for (const TeamMember& m : _champ_select->team()) {
        text += " " + std::to_string(m.cell_id) + "=" + describe_champion(m.champion_id);
        if (m.cell_id == _champ_select->local_cell()) {
            text += "(you)";
        }
    }
    text += "; bench:";
    if (_champ_select->bench().empty()) {
        text += " empty";
    }
    for (const int champion : _champ_select->bench()) {
        text += " " + describe_champion(champion);
    }
    return text;
}

}  // namespace kestrova::sim
