#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "champ_select.h"
#include "history.h"

namespace kestrova::sim {

enum class Phase { kIdle, kReadyCheck, kChampSelect, kInGame };

// "idle", "ready-check", "champ-select", "in-game".
std::string_view phase_name(Phase phase);
std::optional<Phase> parse_phase(std::string_view name);

// How an accepted bench swap shows in the session.
enum class SwapEffect {
    kNow,    // at once, as the client does
    kLate,   // after a delay, or when released
    kNever,  // the swap is answered as accepted but the session never changes
    // A teammate takes the champion from the bench just before the request is handled, so the request
    // meets the bench without it, as when two players click the same champion at once.
    kTakenFirst,
};

struct SwapPlan {
    SwapEffect effect = SwapEffect::kNow;
    // For `kLate`: how long until the session shows it; absent = until `release_held_swaps`.
    std::optional<std::chrono::milliseconds> delay;
};

// An answer of the client's HTTPS interface; no body when absent.
struct Answer {
    int status = 200;
    std::optional<nlohmann::json> body;
};

// The outcome of a control command: 200 with `data`, or an error status with `message`.
struct ControlResult {
    int status = 200;
    std::string message;
    nlohmann::json data = nlohmann::json::object();

    bool ok() const { return status == 200; }
    static ControlResult refuse(int status, std::string message) { return {status, std::move(message), {}}; }
};

// Champion select changes asked over the control interface; absent fields stay as they are.
struct ChampSelectChange {
    std::optional<int> champion;            // the user's champion
    std::optional<std::vector<int>> bench;  // the whole bench, in order
    std::optional<std::vector<int>> team;   // every member's champion, in cell order
    std::optional<int> local_cell;          // which cell is the user
    std::optional<std::chrono::milliseconds> time_left;
};

// The client's matchmaking and champion select state, and the ARAM flow that moves it along.
// Every public member is thread-safe: the HTTPS pool, the control pool and the clock thread share it.
class Simulator {
  public:
    struct Settings {
        double speed = 1.0;
        bool automatic = true;
        // See Options::player_accepts_after.
        std::optional<std::chrono::milliseconds> player_accepts_after;
        std::chrono::milliseconds swap_cooldown{5000};
        // See Options::timer_updates_per_second.
        int timer_updates_per_second = 0;
        std::uint64_t seed = 0;
    };
    // Receives one human-readable line per event; called with the lock held, so it must not block.
    using EventSink = std::function<void(std::string)>;
    // What the client's state is right after a change: what its event stream reports.
    struct Change {
        std::optional<nlohmann::json> session;  // the session's body; absent outside champion select
        Phase phase = Phase::kIdle;
        Clock::time_point time;
    };
    // Receives every change, at the same points as the EventSink and also with the lock held, so it
    // must not block either.
    using ChangeListener = std::function<void(const Change&)>;

    // Starts idle (searching for a match) without an event, so that the first lines printed are the
    // ports. `changes` may be empty.
    Simulator(Settings settings, EventSink events, ChangeListener changes = {});

    // What the client's endpoints report.
    std::optional<nlohmann::json> session() const;      // absent outside champion select
    std::optional<nlohmann::json> ready_check() const;  // absent while there is no ready check
    Answer accept_ready_check();
    Answer swap(int champion, SwapPlan plan);

    // What the control interface changes.
    void set_phase(Phase phase);
    void set_automatic(bool automatic);
    void set_swap_cooldown(std::chrono::milliseconds cooldown);
    ControlResult change_champ_select(const ChampSelectChange& change);
    // Enters champion select afresh with `change` applied before the change listener hears of it: the
    // event stream announces only the champion select the change shaped.
    ControlResult start_champ_select(const ChampSelectChange& change);
    // Opens a new ready check that the player declined in the client's own window the moment it
    // appeared: the event stream announces it once, already declined, so no accept can come first.
    void start_declined_ready_check();
    // A teammate (in `cell`, or a random one) takes `champion` from the bench.
    ControlResult teammate_take(int champion, std::optional<int> cell);
    // A teammate (in `cell`, or a random one) rerolls into `champion` (or a random free one).
    ControlResult teammate_reroll(std::optional<int> cell, std::optional<int> champion);
    // The user takes `champion` from the bench in the client's own window: the rules and the cooldown
    // of a bench swap request.
    ControlResult player_swap(int champion);
    // The user answers the ready check in the client's own window. A declined ready check stays open, as
    // the real client keeps it until its timer runs out, and then matchmaking starts over.
    ControlResult player_answer_ready_check(bool accept);
    // Applies swaps held with SwapEffect::kLate and no delay; returns how many were waiting.
    int release_held_swaps();
    nlohmann::json state() const;
    // What the client did (History::to_json), and forgetting it.
    nlohmann::json history() const;
    void clear_history();

    // Applies what is due by now: delayed swap effects and, while automatic, the next flow step.
    void tick();

  private:
    struct HeldSwap {
        int champion;
        long long session_serial;
        std::optional<Clock::time_point> due;
    };
    // The player's own answer, as the client reports it in "playerResponse".
    enum class Response { kNone, kAccepted, kDeclined };
    struct ReadyCheck {
        Response response = Response::kNone;
        Clock::time_point opened;
        Clock::time_point expires;
        Clock::time_point player_accepts;
    };
    static const char* response_name(Response response);

    Clock::duration scaled(std::chrono::milliseconds at_real_speed) const;
    void enter_idle(Clock::time_point now);
    void enter_ready_check(Clock::time_point now);
    void enter_champ_select(Clock::time_point now);
    void enter_in_game(Clock::time_point now);
    void accept_locked(Clock::time_point now, const char* how);
    // Why the user cannot take `champion` from the bench at `now`: the interface's status (404, 400
    // or 409) and message. Absent when the swap may go ahead.
    std::optional<std::pair<int, std::string>> swap_refusal(int champion, Clock::time_point now) const;
    void step_flow(Clock::time_point now);
    void teammate_acts(Clock::time_point now);
    void apply_held(const HeldSwap& held, Clock::time_point now);
    // A champion of the table that `session` does not use yet.
    std::optional<int> random_free_champion(const ChampSelect& session);
    std::optional<int> random_teammate();
    std::string team_text() const;
    // Reports a change to both sinks; called with the lock held.
    void event(std::string text);
    // Tells the change listener the state of now, with no line.
    void announce();
    void set_phase_locked(Phase phase);
    ControlResult change_champ_select_locked(const ChampSelectChange& change);

    mutable std::mutex _lock;
    const Settings _settings;
    const EventSink _events;
    const ChangeListener _changes;
    std::mt19937_64 _random;
    bool _automatic;
    // Off while a change is put together in steps that the listener must not hear one by one.
    bool _announcing = true;
    std::chrono::milliseconds _swap_cooldown;
    Phase _phase = Phase::kIdle;
    // When the automatic flow leaves the current phase (idle, accepted ready check, in game).
    Clock::time_point _phase_ends;
    std::optional<ReadyCheck> _ready_check;
    std::optional<ChampSelect> _champ_select;
    long long _session_serial = 0;
    Clock::time_point _next_teammate_action;
    Clock::time_point _next_swap_allowed;
    Clock::time_point _next_timer_update;
    std::vector<HeldSwap> _held;
    History _history;
};

}  // namespace kestrova::sim
