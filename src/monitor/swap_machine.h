#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "monitor/champion_entry.h"
#include "monitor/swap_state.h"

namespace kestrova {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyDuration = std::chrono::steady_clock::duration;

// A new state to report.
struct SwapStateChange {
    SwapState state = SwapState::kIdle;
};
// A line for the log.
struct SwapLogLine {
    std::string text;
};
// Send the bench swap request for `champion`; its answer comes back with `epoch`.
struct SwapSend {
    ChampionEntry champion;
    std::uint64_t epoch = 0;
};
// One thing the swap machine asks of its owner. Each kind is a type of its own, so that what an effect
// is and what it carries cannot disagree.
using SwapEffect = std::variant<SwapStateChange, SwapLogLine, SwapSend>;

// The bench swap state machine: a click becomes a target, the target becomes an attempt when the swap
// cooldown allows, and an attempt counts only when the session shows the champion as the user's own. A
// plain value: no lock, no thread, no I/O. Each event takes the time it happens at; what the machine
// wants done collects in `take_effects`, and `next_deadline` says when time alone will change something.
class SwapMachine {
  public:
    // Least time from one confirmed swap to the next attempt.
    static constexpr std::chrono::milliseconds kCooldown{5000};
    // The first verification window of every attempt.
    static constexpr std::chrono::milliseconds kFirstVerifyWindow{3000};
    // Verification window after the client accepted a swap, and each extension of it.
    static constexpr std::chrono::milliseconds kVerifyWindow{2000};
    // Extensions are granted only while less than this has passed since the attempt began.
    static constexpr std::chrono::milliseconds kMaxWait{8000};
    // Time shown in SWAPPED before returning to READY.
    static constexpr std::chrono::milliseconds kSwappedDisplay{1000};
    // The delay before a retry.
    static constexpr std::chrono::milliseconds kRetryDelay{500};

    // Champion select began (again, perhaps, after a lost connection): READY, with no target; a swap
    // cooldown that still runs goes on.
    void enter(SteadyTime now);
    // Champion select ended (or the connection was lost): IDLE, and every answer still under way is stale.
    void leave();

    // The user asks for `target`, a bench champion. False, with nothing changed, while an attempt is in
    // SWAPPING or outside champion select.
    bool click(const ChampionEntry& target, SteadyTime now);
    // Drops a target that waits in PENDING; false when there is none.
    bool cancel();
    // A session was read: the ids on the bench and the user's champion (0 for none).
    void session_seen(const std::vector<std::int64_t>& bench, std::int64_t my_champion, SteadyTime now);
    // The client answered the attempt `epoch`: accepted, or refused with `status` and `message`.
    void swap_answered(std::uint64_t epoch, bool ok, int status, const std::string& message, SteadyTime now);
    // Time has passed: acts on a deadline that has come.
    void time_passed(SteadyTime now);

    // When time alone will next change something; absent when nothing waits for a time.
    std::optional<SteadyTime> next_deadline() const;
    // What the machine asked for since the last call, oldest first.
    std::vector<SwapEffect> take_effects() { return std::exchange(_effects, {}); }

    // The state the machine is in, read off which state it holds.
    SwapState state() const;
    // The champion asked for: present exactly in PENDING and SWAPPING.
    std::optional<ChampionEntry> pending_target() const;
    // The champion the window marks: the target, or the swapped champion in SWAPPED.
    std::optional<ChampionEntry> display_target() const;
    // Time left of the swap cooldown; zero when none runs.
    SteadyDuration cooldown_remaining(SteadyTime now) const;
    bool is_cooldown_over(SteadyTime now) const { return cooldown_remaining(now) == SteadyDuration::zero(); }
    std::uint64_t epoch() const { return _epoch; }

  private:
    // Each state with what it alone needs to know, so that nothing outlives the state it belongs to.
    struct Idle {
        static constexpr SwapState kState = SwapState::kIdle;
    };
    struct Ready {
        static constexpr SwapState kState = SwapState::kReady;
    };
    struct Pending {
        static constexpr SwapState kState = SwapState::kPending;
        ChampionEntry target;
        // The earliest time of the next attempt, besides the cooldown; absent when only the cooldown holds
        // it back.
        std::optional<SteadyTime> retry_after;
        // An earlier attempt at the target that the client accepted, whose window ran out with no session
        // read since: it may have been carried out even so, and then dates the swap when it shows up.
        std::optional<SteadyTime> unseen_acceptance;
    };
    struct Swapping {
        static constexpr SwapState kState = SwapState::kSwapping;
        ChampionEntry target;
        SteadyTime started_at{};
        // The end of the verification window.
        SteadyTime verify_deadline{};
        // When the client accepted this attempt.
        std::optional<SteadyTime> accepted_at;
        // The waiting target's earlier unseen acceptance, carried into its next attempt.
        std::optional<SteadyTime> unseen_acceptance;
    };
    struct Swapped {
        static constexpr SwapState kState = SwapState::kSwapped;
        ChampionEntry champion;
        // When SWAPPED was entered.
        SteadyTime since{};
    };
    using State = std::variant<Idle, Ready, Pending, Swapping, Swapped>;

    // Applies whichever rule the current state and time call for.
    void _evaluate(SteadyTime now);
    // SWAPPING: a new epoch and the request for `target`.
    void _attempt(ChampionEntry target, std::optional<SteadyTime> unseen_acceptance, SteadyTime now);
    // The target became the user's: SWAPPED, the cooldown counted from the first sign of it.
    void _confirm(SteadyTime now);
    // Moves to `next`, reporting the state when it is another one.
    void _become(State next);
    // Builds the effect in place: GCC 12 takes the move of a whole SwapEffect into the list for a read of
    // an uninitialised string (-Wmaybe-uninitialized), and warnings are errors.
    template <class Effect>
    void _emit(Effect effect) {
        _effects.emplace_back(std::in_place_type<Effect>, std::move(effect));
    }
    void _log(std::string text) { _emit(SwapLogLine{std::move(text)}); }
    bool _on_bench(std::int64_t id) const;

    State _state = Idle{};
    // The session as last seen, and since when it has shown the user's current champion.
    std::vector<std::int64_t> _bench;
    std::int64_t _my_champion = 0;
    std::optional<SteadyTime> _my_champion_since;
    // When a session was last read.
    std::optional<SteadyTime> _seen_at;
    // The start of the cooldown: the first sign that the client applied the last swap.
    std::optional<SteadyTime> _last_swap;
    // The swap confirmed while its last attempt was unanswered, after an earlier unseen acceptance: if
    // that attempt is refused, the earlier acceptance dates the swap. Outlives SWAPPED, since the answer
    // may come in any state until the next attempt or champion select.
    std::optional<SteadyTime> _dated_by_earlier_if_refused;
    std::uint64_t _epoch = 0;
    std::vector<SwapEffect> _effects;
};

// One line per effect, for logs and tests: "state SWAPPING", "log 交换中: 阿狸...", "send 103".
std::string to_string(const SwapEffect& effect);

}  // namespace kestrova
