// The bench swap state machine, replayed on a virtual clock: each timeline is a list of steps, each step
// one event at one time, what the machine asked for in answer, and what it waits for afterwards. The
// failure lines, the click refusals and the wiring of a swap's request and answer are checked on a real
// monitor against a local client, and the invariants with the monitor's thread running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "case_name.h"
#include "comma_locale.h"
#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "local_client.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/swap_machine.h"
#include "monitor_access.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "session_json.h"

namespace kestrova::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Champion ids of the bench A, B, C, D and of X, the champion the user holds at first.
constexpr std::int64_t A = 10, B = 20, C = 30, D = 40, X = 99;

std::string name_of(std::int64_t id) {
    return "英雄#" + std::to_string(id);
}

std::string swap_path(std::int64_t id) {
    return "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id);
}

// Times are written as seconds after the start of the virtual clock.
const SteadyTime kStart = SteadyTime{} + 1h;

SteadyDuration span(double seconds) {
    return std::chrono::round<SteadyDuration>(std::chrono::duration<double>(seconds));
}

SteadyTime at(double seconds) {
    return kStart + span(seconds);
}

// A time as seconds after the start ("3.1"), exact to the nanosecond; "nothing" when absent.
std::string when(std::optional<SteadyTime> time) {
    if (!time) {
        return "nothing";
    }
    constexpr std::int64_t kBillion = 1'000'000'000;
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*time - kStart).count();
    std::string fraction = std::to_string(kBillion + ns % kBillion).substr(1);
    while (fraction.size() > 1 && fraction.back() == '0') {
        fraction.pop_back();
    }
    return std::to_string(ns / kBillion) + "." + fraction;
}

std::string when(std::optional<double> seconds) {
    return when(seconds ? std::optional(at(*seconds)) : std::nullopt);
}

// One event of a timeline.
struct Event {
    enum class Kind { kClick, kCancel, kSeen, kAnswer, kTick, kEnter, kLeave };
    Kind kind = Kind::kTick;
    std::int64_t champion = 0;  // Click
    bool taken = true;          // Click, Cancel: whether the machine takes it
    std::vector<std::int64_t> bench;
    std::int64_t mine = 0;  // Seen
    int attempt = 0;        // Answer: which send of the timeline it answers, from 1
    bool ok = false;
    int status = 0;
    std::string message;
};

Event of_kind(Event::Kind kind) {
    Event event;
    event.kind = kind;
    return event;
}
Event click(std::int64_t id) {
    Event event = of_kind(Event::Kind::kClick);
    event.champion = id;
    return event;
}
Event refused_click(std::int64_t id) {
    Event event = click(id);
    event.taken = false;
    return event;
}
Event cancel() {
    return of_kind(Event::Kind::kCancel);
}
Event refused_cancel() {
    Event event = cancel();
    event.taken = false;
    return event;
}
// A session read: the bench, and the user's champion.
Event seen(std::vector<std::int64_t> bench, std::int64_t mine) {
    Event event = of_kind(Event::Kind::kSeen);
    event.bench = std::move(bench);
    event.mine = mine;
    return event;
}
Event accepted(int attempt) {
    Event event = of_kind(Event::Kind::kAnswer);
    event.attempt = attempt;
    event.ok = true;
    event.status = 204;
    return event;
}
Event refused(int attempt, int status, std::string message) {
    Event event = of_kind(Event::Kind::kAnswer);
    event.attempt = attempt;
    event.status = status;
    event.message = std::move(message);
    return event;
}
// Time passes; the monitor says so when the machine's deadline has come.
Event tick() {
    return of_kind(Event::Kind::kTick);
}
Event enter() {
    return of_kind(Event::Kind::kEnter);
}
Event leave() {
    return of_kind(Event::Kind::kLeave);
}

std::string describe(const Event& event) {
    switch (event.kind) {
        case Event::Kind::kClick:
            return (event.taken ? "click " : "refused click ") + std::to_string(event.champion);
        case Event::Kind::kCancel:
            return event.taken ? "cancel" : "refused cancel";
        case Event::Kind::kSeen: {
            std::string text = "session: bench";
            for (const std::int64_t id : event.bench) {
                text += " " + std::to_string(id);
            }
            return text + ", mine " + std::to_string(event.mine);
        }
        case Event::Kind::kAnswer:
            return "answer to attempt " + std::to_string(event.attempt) + ": " +
                   (event.ok ? "accepted" : std::to_string(event.status) + " " + event.message);
        case Event::Kind::kTick:
            return "time passes";
        case Event::Kind::kEnter:
            return "enter";
        case Event::Kind::kLeave:
            return "leave";
    }
    return "?";
}

inline constexpr std::nullopt_t kNothing = std::nullopt;

// At `at` seconds `event` happens; the machine asks for `effects` (as `to_string` writes them) and then
// waits for `due` (kNothing: for no time).
struct Step {
    double at;
    Event event;
    std::vector<std::string> effects;
    std::optional<double> due;
};
using Timeline = std::vector<Step>;

Timeline then(Timeline first, const Timeline& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

// A machine in champion select since 0.05 s, with A, B, C, D on the bench and X the user's.
class Replay {
  public:
    Replay() {
        machine.enter(at(0.05));
        machine.session_seen({A, B, C, D}, X, at(0.05));
        machine.take_effects();
    }

    // Runs the steps, checking each step's effects and deadline and the machine's invariants after it.
    void run(const Timeline& timeline) {
        for (const Step& step : timeline) {
            SCOPED_TRACE("at " + when(step.at) + " s: " + describe(step.event));
            apply(step);
            std::vector<std::string> lines;
            for (const SwapEffect& effect : machine.take_effects()) {
                lines.push_back(to_string(effect));
                if (const auto* send = std::get_if<SwapSend>(&effect)) {
                    check_send(*send);
                }
            }
            EXPECT_EQ(lines, step.effects);
            EXPECT_EQ(when(machine.next_deadline()), when(step.due)) << "what the machine waits for";
            EXPECT_EQ(invariant_violation(machine), "");
        }
    }

    // The champions of every send so far, oldest first.
    std::vector<std::int64_t> sent() const {
        std::vector<std::int64_t> ids;
        for (const SwapSend& send : _sends) {
            ids.push_back(send.champion.id);
        }
        return ids;
    }

    SwapMachine machine;

  private:
    void apply(const Step& step) {
        const Event& event = step.event;
        const SteadyTime now = at(step.at);
        switch (event.kind) {
            case Event::Kind::kClick:
                EXPECT_EQ(machine.click({event.champion, name_of(event.champion)}, now), event.taken);
                break;
            case Event::Kind::kCancel:
                EXPECT_EQ(machine.cancel(), event.taken);
                break;
            case Event::Kind::kSeen:
                machine.session_seen(event.bench, event.mine, now);
                break;
            case Event::Kind::kAnswer:
                ASSERT_GE(event.attempt, 1);
                ASSERT_LE(static_cast<size_t>(event.attempt), _sends.size()) << "no such attempt was sent";
                machine.swap_answered(_sends[static_cast<size_t>(event.attempt - 1)].epoch, event.ok,
                                      event.status, event.message, now);
                break;
            case Event::Kind::kTick:
                machine.time_passed(now);
                break;
            case Event::Kind::kEnter:
                machine.enter(now);
                break;
            case Event::Kind::kLeave:
                machine.leave();
                break;
        }
    }

    // A send names the target and an epoch of its own, so that its answer finds the attempt that asked.
    void check_send(const SwapSend& send) {
        EXPECT_EQ(std::optional(send.champion), machine.pending_target());
        EXPECT_EQ(send.champion.name, name_of(send.champion.id));
        EXPECT_EQ(send.epoch, machine.epoch());
        if (!_sends.empty()) {
            EXPECT_GT(send.epoch, _sends.back().epoch);
        }
        _sends.push_back(send);
    }

    std::vector<SwapSend> _sends;
};

const std::vector<std::string> kNone;

// C swapped in the usual way: accepted at 0.15, seen at 0.25. The cooldown runs from 0.15 to 5.15.
Timeline swap_c() {
    return {
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.15, accepted(1), kNone, 2.15},
        {0.25, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 1.25},
    };
}

Timeline swap_c_then_ready() {
    return then(swap_c(), {{1.25, tick(), {"state READY"}, kNothing}});
}

// What the machine waits for in each state, and what happens when that time comes: nothing a moment
// before, the step at it.
TEST(SwapMachine, EachStateWaitsForItsOwnTime) {
    struct Case {
        const char* name;
        Timeline timeline;
        SwapState state;
        std::optional<double> due;
        std::vector<std::string> at_due;
        std::optional<double> after;
    };
    const std::vector<Case> cases = {
        {"READY after entering: nothing", {}, SwapState::kReady, kNothing, kNone, kNothing},
        {"PENDING in the cooldown: its end",
         then(swap_c(), {{1.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 4.1s)"}, 5.15}}),
         SwapState::kPending,
         5.15,
         {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"},
         8.15},
        {"PENDING after a refusal: the retry",
         {{0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
          {0.15, refused(1, 500, "M"), {"state PENDING", "log 交换失败(500): M，0.5s 后重试"}, 0.65}},
         SwapState::kPending,
         0.65,
         {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"},
         3.65},
        {"SWAPPING unanswered: 3 s from the start",
         {{0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10}},
         SwapState::kSwapping,
         3.10,
         {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"},
         3.60},
        {"SWAPPING accepted: 2 s from the answer",
         {{0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
          {0.15, accepted(1), kNone, 2.15}},
         SwapState::kSwapping,
         2.15,
         {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"},
         2.65},
        {"SWAPPING accepted, the target on its way: 2 s more",
         {{0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
          {0.15, accepted(1), kNone, 2.15},
          {0.25, seen({A, B, D}, X), kNone, 2.15}},
         SwapState::kSwapping,
         2.15,
         kNone,
         4.15},
        {"SWAPPED: 1 s after entering it", swap_c(), SwapState::kSwapped, 1.25, {"state READY"}, kNothing},
        {"READY while the cooldown runs: nothing", swap_c_then_ready(), SwapState::kReady, kNothing, kNone,
         kNothing},
        {"IDLE: nothing",
         {{0.10, leave(), {"state IDLE"}, kNothing}},
         SwapState::kIdle,
         kNothing,
         kNone,
         kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay replay;
        replay.run(c.timeline);
        EXPECT_EQ(replay.machine.state(), c.state);
        EXPECT_EQ(when(replay.machine.next_deadline()), when(c.due));
        if (!c.due) {
            continue;
        }
        SwapMachine early = replay.machine;
        early.time_passed(at(*c.due) - 1ns);
        EXPECT_TRUE(early.take_effects().empty()) << "a moment early";
        EXPECT_EQ(when(early.next_deadline()), when(c.due)) << "a moment early";
        replay.run({{*c.due, tick(), c.at_due, c.after}});
    }
}

// The client may answer 500 and carry the swap out all the same: the session shows it, and a request
// for a champion the user already holds could only be refused.
TEST(SwapMachine, SwapAppliedDespiteAnErrorAnswerIsConfirmedAndNeverSentAgain) {
    Replay replay;
    replay.run({
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.12,
         refused(1, 500, "Internal error"),
         {"state PENDING", "log 交换失败(500): Internal error，0.5s 后重试"},
         0.62},
        {0.25, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 1.25},
        {0.62, tick(), kNone, 1.25},  // the retry's time: nothing to retry
        {1.25, tick(), {"state READY"}, kNothing},
        {6.00, seen({A, B, X, D}, C), kNone, kNothing},
        {9.00, tick(), kNone, kNothing},
    });
    EXPECT_EQ(replay.sent(), std::vector<std::int64_t>{C});
    // The cooldown counts from the sight at 0.25: the error answer was no sign of the swap.
    EXPECT_EQ(replay.machine.cooldown_remaining(at(1.25)), span(4.0));
}

// The user took the waiting champion in the client: the swap is done, it started a cooldown of its own,
// and the end of the earlier cooldown sends nothing.
TEST(SwapMachine, WaitingChampionTakenByHandCountsAsSwapped) {
    Replay replay;
    replay.run(then(swap_c_then_ready(),
                    {
                        {2.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.1s)"}, 5.15},
                        {3.00, seen({B, X, D, C}, A), {"state SWAPPED", "log 已交换: 英雄#10"}, 4.00},
                        {4.00, tick(), {"state READY"}, kNothing},
                        {5.15, tick(), kNone, kNothing},
                        {5.20, seen({B, X, D, C}, A), kNone, kNothing},
                        // The next click waits for the cooldown from 3.00.
                        {5.20, click(B), {"state PENDING", "log 冷却中，已登记: 英雄#20 (剩 2.8s)"}, 8.00},
                        {8.00, tick(), {"state SWAPPING", "log 交换中: 英雄#20...", "send 20"}, 11.00},
                    }));
    EXPECT_EQ(replay.sent(), (std::vector<std::int64_t>{C, B}));
}

// The player swaps in the client's own window: the client's cooldown runs from that swap too, so the next
// click waits it out instead of running into refusals. A champion that came from elsewhere (a reroll, a
// trade) starts none.
TEST(SwapMachine, SwapByHandStartsTheCooldownAndARerollDoesNot) {
    Replay by_hand;
    by_hand.run({
        {1.00, seen({A, X, C, D}, B), kNone, kNothing},  // B from the bench, X onto it
        {1.50, click(C), {"state PENDING", "log 冷却中，已登记: 英雄#30 (剩 4.5s)"}, 6.00},
        {6.00, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 9.00},
    });
    Replay reroll;
    reroll.run({
        {1.00, seen({A, B, C, D, X}, 77), kNone, kNothing},  // X onto the bench, 77 from nowhere
        {1.50, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 4.50},
    });
}

// The cooldown runs from the first sign that the client carried the swap out: its accepting answer, or
// the session showing it, whichever came first.
TEST(SwapMachine, CooldownCountsFromTheFirstSignOfTheSwap) {
    struct Case {
        const char* name;
        Timeline timeline;
    };
    const std::vector<Case> cases = {
        {"accepted at 0.15, seen only at 2.00",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {1.00, seen({A, B, D}, X), kNone, 2.15},  // on its way
             {2.00, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 3.00},
             {3.00, tick(), {"state READY"}, kNothing},
             {3.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 2.1s)"}, 5.15},
             {5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.15},
         }},
        {"seen at 0.25, accepted later",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.25, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 1.25},
             {0.30, accepted(1), kNone, 1.25},  // its attempt is over: changes nothing
             {1.25, tick(), {"state READY"}, kNothing},
             {2.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.2s)"}, 5.25},
             {5.2499, tick(), kNone, 5.25},
             {5.25, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.25},
         }},
        // A session read that hung across the verification window shows the swap only after the retry
        // was planned: the client's accepting answer still dates it.
        {"accepted at 0.15, seen only after its window ran out",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {2.15, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.65},
             {2.40, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 3.40},
             {3.40, tick(), {"state READY"}, kNothing},
             {3.45, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 1.7s)"}, 5.15},
             {5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.15},
         }},
        {"accepted, unseen, the retry refused: the acceptance dates the swap",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {2.15, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.65},
             {2.65, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 5.65},
             {2.70, refused(2, 400, "N"), {"state PENDING", "log 交换失败(400): N，0.5s 后重试"}, 3.20},
             {2.80, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 3.80},
             {3.80, tick(), {"state READY"}, kNothing},
             {3.85, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 1.3s)"}, 5.15},
         }},
        {"accepted, unseen, seen done while the retry is under way, the retry refused",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {2.15, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.65},
             {2.65, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 5.65},
             {2.70, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 3.70},
             {3.00, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 4.7s)"}, 7.70},
             {3.10, refused(2, 400, "N"), kNone, 5.15},  // the retry did nothing: the first one did it
             {5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.15},
         }},
        {"accepted, then seen still on the bench: the acceptance did nothing",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {1.00, seen({A, B, C, D}, X), kNone, 2.15},
             {2.15, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.65},
             {2.65, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 5.65},
             {2.70, refused(2, 400, "N"), {"state PENDING", "log 交换失败(400): N，0.5s 后重试"}, 3.20},
             {2.80, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 3.80},
             {3.80, tick(), {"state READY"}, kNothing},
             {3.90, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.9s)"}, 7.80},
         }},
        {"accepted, unseen, the retry unanswered: that retry may have done it",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, accepted(1), kNone, 2.15},
             {2.15, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.65},
             {2.65, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 5.65},
             {5.65, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 6.15},
             {5.80, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 6.80},
             {6.80, tick(), {"state READY"}, kNothing},
             {6.90, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.9s)"}, 10.80},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay replay;
        replay.run(c.timeline);
    }
}

// A click in the cooldown waits; the request leaves the moment the cooldown ends, and not a moment before,
// whatever the sessions read meanwhile.
// Whatever the desktop's locale, the log writes seconds with a full stop.
TEST(SwapMachine, SecondSwapIsSentExactlyWhenTheCooldownEnds) {
    for (const bool comma_locale : {false, true}) {
        SCOPED_TRACE(comma_locale ? "a comma locale" : "the C locale");
        std::optional<CommaLocale> comma;
        if (comma_locale) {
            comma.emplace();
            ASSERT_TRUE(comma->active())
                << "no locale with a decimal comma here (scripts/setup makes de_DE.UTF-8)";
        }
        Replay replay;
        replay.run(
            then(swap_c_then_ready(),
                 {
                     {2.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.1s)"}, 5.15},
                     {2.25, tick(), kNone, 5.15},
                     {5.00, seen({A, B, X, D}, C), kNone, 5.15},
                     {5.1499, seen({A, B, X, D}, C), kNone, 5.15},
                     {5.1499, tick(), kNone, 5.15},
                     {5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.15},
                 }));
        EXPECT_EQ(replay.sent(), (std::vector<std::int64_t>{C, A}));
    }
}

TEST(SwapMachine, RefusedAnswerIsRetriedHalfASecondLater) {
    Replay replay;
    replay.run({
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.15, refused(1, 500, "M"), {"state PENDING", "log 交换失败(500): M，0.5s 后重试"}, 0.65},
        {0.50, seen({A, B, C, D}, X), kNone, 0.65},
        {0.65, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.65},  // reached exactly
    });
}

// The three seconds run out before any answer: retried half a second later, counted from the session
// read that noticed; the old attempt's answer is stale.
TEST(SwapMachine, UnansweredAttemptTimesOutAndIsRetried) {
    Replay replay;
    replay.run({
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.25, seen({A, B, C, D}, X), kNone, 3.10},
        {3.00, seen({A, B, C, D}, X), kNone, 3.10},
        {3.25, seen({A, B, C, D}, X), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 3.75},
        {3.40, accepted(1), kNone, 3.75},
        {3.50, seen({A, B, C, D}, X), kNone, 3.75},
        {3.75, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 6.75},
        {3.80, accepted(1), kNone, 6.75},  // the same champion, but another attempt
        {3.85, accepted(2), kNone, 5.85},
    });
}

// The client accepted, but the session still shows the target on the bench when the window ends. The
// retry is a fresh attempt: the earlier acceptance does not carry over to it.
TEST(SwapMachine, TargetStillOnTheBenchAfterAnAcceptedAnswerIsRetried) {
    Replay replay;
    replay.run({
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.20, accepted(1), kNone, 2.20},
        {2.00, seen({A, B, C, D}, X), kNone, 2.20},
        {2.20, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 2.70},
        {2.70, tick(), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 5.70},
        {2.80, seen({A, B, D}, X), {"state READY", "log 英雄#30 被队友换走，交换失败"}, kNothing},
    });
}

// A timeline with a name, for a table of them.
struct NamedTimeline {
    const char* name;
    Timeline timeline;
};

// Each timeline ends with its target dropped: nothing marked, and nothing sent but C's one attempt.
void expect_each_drops_its_target(const std::vector<NamedTimeline>& cases) {
    for (const NamedTimeline& c : cases) {
        SCOPED_TRACE(c.name);
        Replay replay;
        replay.run(c.timeline);
        EXPECT_FALSE(replay.machine.pending_target());
        EXPECT_FALSE(replay.machine.display_target());
        EXPECT_EQ(replay.sent(), std::vector<std::int64_t>{C});
    }
}

// Accepted, and the target has left the bench without becoming the user's: the client may still be
// moving it, so each deadline adds two seconds from its own time, while less than eight have passed since
// the attempt began; a deadline at eight seconds or later gives up.
TEST(SwapMachine, AcceptedAttemptWhoseTargetLeftTheBenchWaitsUpToEightSeconds) {
    const std::vector<NamedTimeline> cases = {
        {"accepted 0.1 s in, the last extension 6.15 s in",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.20, accepted(1), kNone, 2.20},
             {0.25, seen({A, B, D}, X), kNone, 2.20},
             {2.00, seen({A, B, D}, X), kNone, 2.20},
             {2.25, seen({A, B, D}, X), kNone, 4.25},
             {4.25, tick(), kNone, 6.25},  // a deadline reached exactly counts as passed
             {6.25, tick(), kNone, 8.25},
             {8.25, tick(), {"state READY", "log 交换验证超时: 英雄#30，已取消"}, kNothing},
         }},
        {"accepted at the start, a deadline at exactly eight seconds",
         {
             {1.00, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 4.00},
             {1.00, accepted(1), kNone, 3.00},
             {1.50, seen({A, B, D}, X), kNone, 3.00},
             {3.00, tick(), kNone, 5.00},
             {5.00, tick(), kNone, 7.00},
             {7.00, tick(), kNone, 9.00},  // 6.0 s since the start: two more
             {9.00, tick(), {"state READY", "log 交换验证超时: 英雄#30，已取消"}, kNothing},
         }},
    };
    expect_each_drops_its_target(cases);
}

// A target that leaves the bench without becoming the user's, before the client answered or while it
// waits for the cooldown, was taken by a teammate: it is dropped, and nothing more is sent for it.
TEST(SwapMachine, TeammateTakingTheTargetDropsIt) {
    const std::vector<NamedTimeline> cases = {
        {"in SWAPPING, before the client answered",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.25, seen({A, B, D}, X), {"state READY", "log 英雄#30 被队友换走，交换失败"}, kNothing},
             {0.30, accepted(1), kNone, kNothing},
         }},
        {"in PENDING, waiting for the cooldown",
         then(swap_c_then_ready(),
              {
                  {2.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.1s)"}, 5.15},
                  {3.00, seen({B, X, D}, C), {"state READY", "log 英雄#10 被队友换走，已取消等待"}, kNothing},
                  {5.15, tick(), kNone, kNothing},
              })},
    };
    expect_each_drops_its_target(cases);
}

// A click during the retry delay alone (the cooldown over) starts at once; the answer of the attempt it
// replaced does not touch the new one.
TEST(SwapMachine, StaleAnswerDoesNotTouchANewerAttempt) {
    Replay replay;
    replay.run({
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {3.25, tick(), {"state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"}, 3.75},
        {3.30, click(B), {"state SWAPPING", "log 交换中: 英雄#20...", "send 20"}, 6.30},
        {3.40, refused(1, 500, "late"), kNone, 6.30},
        {3.45, accepted(2), kNone, 5.45},
    });
    EXPECT_EQ(replay.machine.pending_target(), (ChampionEntry{B, name_of(B)}));
}

TEST(SwapMachine, RefusedClicksAndCancelsChangeNothing) {
    Replay replay;
    replay.run({
        {0.08, refused_cancel(), kNone, kNothing},  // READY: nothing waits
        {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
        {0.20, refused_click(A), kNone, 3.10},
        {0.20, refused_click(C), kNone, 3.10},
        {0.20, refused_cancel(), kNone, 3.10},  // an attempt under way cannot be cancelled
        {0.25, seen({A, B, X, D}, C), {"state SWAPPED", "log 已交换: 英雄#30"}, 1.25},
        {0.30, refused_cancel(), kNone, 1.25},
        {0.40, leave(), {"state IDLE"}, kNothing},
        {0.50, refused_click(A), kNone, kNothing},
        {0.50, refused_cancel(), kNone, kNothing},
        {0.60, seen({A, B, X, D}, C), kNone, kNothing},  // outside champion select: not looked at
    });
    EXPECT_EQ(replay.sent(), std::vector<std::int64_t>{C});
}

// A click in SWAPPED (the cooldown running) waits, and a cancel drops it.
TEST(SwapMachine, CancelDropsTheWaitingTarget) {
    Replay replay;
    replay.run(
        then(swap_c(), {
                           {1.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 4.1s)"}, 5.15},
                           {1.10, cancel(), {"state READY", "log 已取消: 英雄#10"}, kNothing},
                           {1.10, refused_cancel(), kNone, kNothing},
                           {5.15, tick(), kNone, kNothing},
                       }));
    EXPECT_FALSE(replay.machine.pending_target());
    EXPECT_FALSE(replay.machine.display_target());
}

// Another click while waiting replaces the target without a new state report.
TEST(SwapMachine, AnotherClickWhilePendingReplacesTheTarget) {
    Replay replay;
    replay.run(
        then(swap_c(), {
                           {1.05, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 4.1s)"}, 5.15},
                           {1.55, click(B), {"log 冷却中，已登记: 英雄#20 (剩 3.6s)"}, 5.15},
                       }));
    EXPECT_EQ(replay.machine.pending_target(), (ChampionEntry{B, name_of(B)}));
    EXPECT_EQ(replay.machine.display_target(), (ChampionEntry{B, name_of(B)}));
    replay.run({{5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#20...", "send 20"}, 8.15}});
}

// Entering starts afresh (no target, nothing shown), but a cooldown that still runs goes on: the session
// comes back after a lost connection with the client's own cooldown running.
TEST(SwapMachine, CooldownRunsOnWhenTheSessionComesBack) {
    Replay replay;
    replay.run(then(swap_c(), {
                                  {1.00, leave(), {"state IDLE"}, kNothing},
                                  {2.25, enter(), {"state READY"}, kNothing},
                                  {2.25, seen({A, B, X, D}, C), kNone, kNothing},
                              }));
    EXPECT_FALSE(replay.machine.display_target());
    EXPECT_EQ(replay.machine.cooldown_remaining(at(2.25)), span(2.9));
    replay.run({
        {2.30, click(A), {"state PENDING", "log 冷却中，已登记: 英雄#10 (剩 2.9s)"}, 5.15},
        {5.15, tick(), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 8.15},
    });
}

// A new champion select after leaving: the first click is sent at once when no cooldown runs, and an
// answer from before leaving belongs to no attempt, even one that asks for the same champion again.
TEST(SwapMachine, NewChampionSelectAfterLeaving) {
    struct Case {
        const char* name;
        Timeline timeline;
    };
    const std::vector<Case> cases = {
        {"long after a swap: the cooldown is over",
         then(swap_c(),
              {
                  {1.00, leave(), {"state IDLE"}, kNothing},
                  {30.00, enter(), {"state READY"}, kNothing},
                  {30.00, seen({A, B, C, D}, X), kNone, kNothing},
                  {30.10, click(A), {"state SWAPPING", "log 交换中: 英雄#10...", "send 10"}, 33.10},
              })},
        {"answers from before leaving are stale",
         {
             {0.10, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.10},
             {0.15, leave(), {"state IDLE"}, kNothing},
             {0.20, refused(1, 500, "x"), kNone, kNothing},
             {0.30, enter(), {"state READY"}, kNothing},
             {0.30, seen({A, B, C, D}, X), kNone, kNothing},
             {0.35, click(C), {"state SWAPPING", "log 交换中: 英雄#30...", "send 30"}, 3.35},
             {0.40, accepted(1), kNone, 3.35},
             {0.45, refused(1, 500, "x"), kNone, 3.35},
             {0.50, accepted(2), kNone, 2.50},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay replay;
        replay.run(c.timeline);
    }
}

// A monitor in champion select against a local client, on a clock that moves only when the test moves it.
// Nothing runs on its own: the test starts what is due and lets the answers come in.
class MonitorSwap : public ::testing::Test {
  protected:
    MonitorSwap() {
        client.write_lockfile();
        EXPECT_TRUE(lcu->connect());
        MonitorAccess::enter_champ_select(*monitor);
        MonitorAccess::store_session(*monitor, make_session({A, B, C, D}, X));
        reports.take();
    }

    // The monitor's reports since the last call, without its "update" notices.
    std::vector<std::string> swap_reports() {
        std::vector<std::string> lines;
        for (std::string& line : reports.take()) {
            if (line != "update") {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }

    LocalClient client;
    TempDir cache;
    SteadyTime now = at(0.05);
    MonitorReports reports;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(no_processes());
    std::shared_ptr<ChampSelectMonitor> monitor =
        std::make_shared<ChampSelectMonitor>(lcu, std::make_shared<ChampionNameMapper>(cache / "names.json"),
                                             reports.sink(), [this] { return now; });
};

// A click sends one request, its accepting answer reaches the attempt that sent it, and a session read
// confirms the swap. Then, at each moment that matters, what the machine and the window's snapshot show:
// the swap marked for exactly one second, and the cooldown counted from the accepting answer at 0.15.
TEST_F(MonitorSwap, ClickAnswerAndSessionReadMakeOneSwap) {
    const ChampionEntry c_entry{C, name_of(C)};
    const std::uint64_t epoch = MonitorAccess::swaps(*monitor).epoch();
    client.reply("POST", swap_path(C), {204, ""});
    now = at(0.10);
    ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 2));
    EXPECT_THAT(swap_reports(), ElementsAre("state SWAPPING", "log 交换中: 英雄#30..."));
    EXPECT_EQ(MonitorAccess::swaps(*monitor).epoch(), epoch + 1) << "the attempt's own epoch";
    EXPECT_EQ(MonitorAccess::pending_target(*monitor), c_entry);
    EXPECT_EQ(MonitorAccess::display_target(*monitor), c_entry);

    now = at(0.15);
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(client.count("POST", swap_path(C)), 1);
    EXPECT_EQ(when(MonitorAccess::swaps(*monitor).next_deadline()), when(2.15)) << "accepted at 0.15";
    EXPECT_TRUE(swap_reports().empty()) << "an accepting answer logs nothing";

    now = at(0.20);
    MonitorAccess::store_session(*monitor, make_session({A, B, C, D}, X));
    EXPECT_TRUE(swap_reports().empty()) << "not swapped yet";
    now = at(0.25);
    MonitorAccess::store_session(*monitor, make_session({A, B, X, D}, C));
    EXPECT_THAT(swap_reports(), ElementsAre("state SWAPPED", "log 已交换: 英雄#30"));
    EXPECT_FALSE(MonitorAccess::pending_target(*monitor));

    // At `at` the session is read again (still showing the swap), or else time passes.
    struct Moment {
        const char* name;
        double at;
        bool read;
        std::vector<std::string> reports;
        SwapState state;
        std::optional<ChampionEntry> shown;
        double cooldown_left;
        std::optional<double> due;
    };
    const std::vector<Moment> moments = {
        {"the confirming read", 0.25, false, {}, SwapState::kSwapped, c_entry, 4.9, 1.25},
        {"the swap read again", 0.50, true, {}, SwapState::kSwapped, c_entry, 4.65, 1.25},
        {"most of the second shown", 1.00, false, {}, SwapState::kSwapped, c_entry, 4.15, 1.25},
        {"a second after the answer", 1.15, false, {}, SwapState::kSwapped, c_entry, 4.0, 1.25},
        {"a moment before the second is up", 1.2499, false, {}, SwapState::kSwapped, c_entry, 3.9001, 1.25},
        {"exactly a second in SWAPPED",
         1.25,
         false,
         {"state READY"},
         SwapState::kReady,
         std::nullopt,
         3.9,
         kNothing},
        {"the swap read again in READY", 1.50, true, {}, SwapState::kReady, std::nullopt, 3.65, kNothing},
        {"a moment before the cooldown's end",
         5.1499,
         false,
         {},
         SwapState::kReady,
         std::nullopt,
         0.0001,
         kNothing},
        {"the cooldown's end", 5.15, false, {}, SwapState::kReady, std::nullopt, 0.0, kNothing},
        {"long after", 9.0, false, {}, SwapState::kReady, std::nullopt, 0.0, kNothing},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        now = at(m.at);
        if (m.read) {
            MonitorAccess::store_session(*monitor, make_session({A, B, X, D}, C));
        } else {
            MonitorAccess::swap_time_passes(*monitor);
        }
        EXPECT_EQ(swap_reports(), m.reports);
        const SwapMachine swaps = MonitorAccess::swaps(*monitor);
        EXPECT_EQ(swaps.cooldown_remaining(now), span(m.cooldown_left));
        EXPECT_EQ(swaps.is_cooldown_over(now), m.cooldown_left == 0.0);
        EXPECT_EQ(when(swaps.next_deadline()), when(m.due));
        EXPECT_EQ(invariant_violation(swaps), "");
        const StateSnapshot snapshot = MonitorAccess::snapshot(*monitor);
        EXPECT_EQ(snapshot.state, m.state);
        EXPECT_EQ(snapshot.display_target, m.shown);
        EXPECT_EQ(snapshot.cooldown_remaining(now), span(m.cooldown_left));
        EXPECT_EQ(snapshot.cooldown_ends.has_value(), m.cooldown_left != 0.0);
    }
    EXPECT_EQ(client.count("POST", swap_path(C)), 1) << "sent once";
}

// The loop takes the fine timer tick a second before a swap that waits for the cooldown is due, and gives
// it back when nothing waits; a swap under way or shown as done does not want it.
TEST_F(MonitorSwap, FineTimerTickOnlyInTheLastSecondBeforeAWaitingSwap) {
    const auto fine_at = [this](double t) {
        now = at(t);
        MonitorAccess::tune_timer(*monitor);
        return MonitorAccess::fine_timer(*monitor);
    };
    EXPECT_FALSE(fine_at(0.05)) << "nothing waits";
    client.reply("POST", swap_path(C), {204, ""});
    now = at(0.10);
    ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 2));
    now = at(0.15);
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_FALSE(fine_at(0.15)) << "a swap under way";
    now = at(0.25);
    MonitorAccess::store_session(*monitor, make_session({A, B, X, D}, C));
    EXPECT_FALSE(fine_at(0.25)) << "a swap shown as done";

    now = at(0.30);
    ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 0));  // waits for the cooldown's end at 5.15
    EXPECT_EQ(MonitorAccess::state(*monitor), SwapState::kPending);
    now = at(0.30);
    EXPECT_EQ(when(MonitorAccess::tune_timer(*monitor)), when(4.15)) << "the loop wakes a second before";
    EXPECT_FALSE(MonitorAccess::fine_timer(*monitor));
    EXPECT_TRUE(fine_at(4.15));
    EXPECT_TRUE(fine_at(5.00));
    ASSERT_TRUE(MonitorAccess::cancel(*monitor));
    EXPECT_FALSE(fine_at(5.01)) << "given back when nothing waits";
}

// Before the first swap no cooldown runs, in the machine nor in the window's snapshot, however long
// champion select has lasted.
TEST_F(MonitorSwap, NoCooldownBeforeTheFirstSwap) {
    for (const auto& [name, seconds] : {std::pair{"as champion select begins", 0.05}, {"100 s in", 100.0}}) {
        SCOPED_TRACE(name);
        now = at(seconds);
        const SwapMachine swaps = MonitorAccess::swaps(*monitor);
        EXPECT_EQ(swaps.cooldown_remaining(now), SteadyDuration::zero());
        EXPECT_TRUE(swaps.is_cooldown_over(now));
        const StateSnapshot snapshot = MonitorAccess::snapshot(*monitor);
        EXPECT_FALSE(snapshot.cooldown_ends);
    }
}

// A click the monitor cannot map to a bench champion never reaches the machine.
TEST_F(MonitorSwap, ClicksOffTheBenchOrWithoutSwapsAreRefused) {
    for (const int index : {4, -1}) {
        EXPECT_FALSE(MonitorAccess::ask_for_row(*monitor, index)) << index;
    }
    auto session = make_session({A, B}, X);
    session["benchEnabled"] = false;
    MonitorAccess::store_session(*monitor, session);
    EXPECT_FALSE(MonitorAccess::ask_for_row(*monitor, 0)) << "the bench is disabled";
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_TRUE(swap_reports().empty());
    EXPECT_EQ(MonitorAccess::state(*monitor), SwapState::kReady);

    MonitorAccess::leave_champ_select(*monitor);
    reports.take();
    EXPECT_FALSE(MonitorAccess::ask_for_row(*monitor, 0));
    EXPECT_FALSE(MonitorAccess::cancel(*monitor));
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_TRUE(swap_reports().empty());
    EXPECT_EQ(MonitorAccess::state(*monitor), SwapState::kIdle);
    EXPECT_TRUE(client.requests().empty());
}

struct FailureCase {
    const char* name;
    int status;
    std::string body;
    bool disconnected;
    std::string line;
};

class FailureLines : public MonitorSwap, public ::testing::WithParamInterface<FailureCase> {};

// The failure line names the client's reason: "message", else "error", else "未知错误".
TEST_P(FailureLines, NameTheClientsReason) {
    const FailureCase& c = GetParam();
    client.reply("POST", swap_path(C), {c.status, c.body});
    if (c.disconnected) {
        lcu->reset();
    }
    ASSERT_TRUE(MonitorAccess::ask_for_row(*monitor, 2));
    swap_reports();
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_THAT(swap_reports(), ElementsAre("state PENDING", "log " + c.line));
    EXPECT_EQ(client.count("POST", swap_path(C)), c.disconnected ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureLines,
    ::testing::Values(
        FailureCase{"Message", 500, R"({"message":"M","error":"E"})", false, "交换失败(500): M，0.5s 后重试"},
        FailureCase{"ErrorWhenNoMessage", 409, R"({"error":"E"})", false, "交换失败(409): E，0.5s 后重试"},
        FailureCase{"ErrorWhenMessageEmpty", 400, R"({"message":"","error":"E"})", false,
                    "交换失败(400): E，0.5s 后重试"},
        FailureCase{"ErrorWhenMessageNull", 400, R"({"message":null,"error":"E"})", false,
                    "交换失败(400): E，0.5s 后重试"},
        FailureCase{"NumberAsJson", 400, R"({"message":42})", false, "交换失败(400): 42，0.5s 后重试"},
        FailureCase{"ObjectAsJson", 400, R"({"message":{"a":1}})", false,
                    R"(交换失败(400): {"a":1}，0.5s 后重试)"},
        FailureCase{"NotJson", 500, "oops", false, "交换失败(500): 未知错误，0.5s 后重试"},
        FailureCase{"ArrayBody", 500, "[1]", false, "交换失败(500): 未知错误，0.5s 后重试"},
        FailureCase{"AcceptedIsNotSuccess", 202, "", false, "交换失败(202): 未知错误，0.5s 后重试"},
        FailureCase{"NoConnection", 204, "", true, "交换失败(0): 客户端未连接，0.5s 后重试"}),
    kestrova::testing::CaseName());

// What the stress test shares with the monitor's thread, owned by both: the clock and the violations.
struct StressShared {
    std::atomic<std::int64_t> elapsed_ns{0};
    std::mutex mutex;
    int violations = 0;
    std::string first_violation;

    SteadyTime now() const { return kStart + std::chrono::nanoseconds(elapsed_ns.load()); }
    void advance(std::chrono::milliseconds by) { elapsed_ns += std::chrono::nanoseconds(by).count(); }
    // What the monitor's updates last showed: champion select, and its countdown.
    std::atomic<bool> in_champ_select{false};
    std::atomic<int> countdown{0};
    void check(const SwapMachine& machine) {
        if (std::string violation = invariant_violation(machine); !violation.empty()) {
            std::lock_guard lock(mutex);
            if (violations++ == 0) {
                first_violation = violation;
            }
        }
    }
};

// The monitor's own thread reads sessions, sends swaps and handles their answers while this thread clicks
// and cancels (champions on the bench and off it), and the client's sessions and answers change every
// round (champion select ends now and then): the machine's invariants hold at every report throughout.
TEST(SwapMachineStress, InvariantsHoldWhileTheMonitorThreadRuns) {
    constexpr int kRounds = 60;
    constexpr int kActionsPerRound = 8;
    constexpr std::int64_t kChampions = 6;

    LocalClient client;
    client.write_lockfile();
    client.session(make_session({1, 2, 3, 4}, 5));
    TempDir cache;
    DataDragon no_network;
    no_network.base_url = "https://127.0.0.1:9";  // nothing listens: the name load fails at once
    auto shared = std::make_shared<StressShared>();
    // The sink runs on the monitor's thread, which alone may look at the machine while it runs.
    auto reporting = std::make_shared<ChampSelectMonitor*>(nullptr);
    auto monitor = std::make_shared<ChampSelectMonitor>(
        std::make_shared<LCUConnector>(no_processes()),
        std::make_shared<ChampionNameMapper>(cache / "names.json", no_network),
        [shared, reporting](MonitorEvent event) {
            if (const auto* update = std::get_if<StateUpdated>(&event)) {
                shared->countdown = update->snapshot.countdown;
                shared->in_champ_select = update->snapshot.in_champ_select;
            } else if (std::holds_alternative<LeftChampSelect>(event)) {
                shared->in_champ_select = false;
            } else if (!std::holds_alternative<SwapStateChanged>(event)) {
                return;
            }
            shared->check(MonitorAccess::swaps(**reporting));
        },
        [shared] { return shared->now(); });
    *reporting = monitor.get();
    monitor->start();
    ASSERT_TRUE(eventually([&] { return shared->in_champ_select.load(); }));

    std::mt19937 random(11);
    // One click or cancel from this thread, as the window makes them, a moment of virtual time later.
    const auto act = [&](std::chrono::milliseconds later) {
        shared->advance(later);
        if (random() % 4 == 0) {
            monitor->cancel();
        } else {
            monitor->ask_for(static_cast<std::int64_t>(random() % (kChampions + 1)));  // 0 is on no bench
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        // This round's session carries a countdown of its own, so that the test knows when it was read.
        const int countdown = 1000 + round;
        const bool in_champ_select = round % 20 != 19;
        if (in_champ_select) {
            std::vector<std::int64_t> bench;
            std::vector<std::int64_t> others;
            for (std::int64_t id = 1; id <= kChampions; ++id) {
                (random() % 3 != 0 ? bench : others).push_back(id);
            }
            const std::int64_t mine = others.empty() ? 0 : others[random() % others.size()];
            client.session(make_session(bench, mine, countdown));
        } else {
            client.no_session();
        }
        for (std::int64_t id = 1; id <= kChampions; ++id) {
            const LocalClient::Reply replies[] = {
                {204, ""}, {500, R"({"message":"busy"})"}, {409, R"({"error":"cooldown"})"}};
            client.reply("POST", swap_path(id), replies[random() % 3]);
        }
        // Past every wait of the poll loop, the idle one included: the next session read is due.
        shared->advance(1000ms + std::chrono::milliseconds(random() % 500));
        for (int action = 0; action < kActionsPerRound; ++action) {
            act(std::chrono::milliseconds(random() % 150));
        }
        // The clicks go on, and time with them, until the monitor has taken this round's session.
        const bool taken = eventually([&] {
            act(50ms);
            return in_champ_select ? shared->countdown == countdown : !shared->in_champ_select;
        });
        ASSERT_TRUE(taken) << "round " << round << ": the monitor did not take the new session";
    }
    monitor->stop();
    shared->check(MonitorAccess::swaps(*monitor));

    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->violations, 0) << shared->first_violation;
    int sends = 0;
    for (std::int64_t id = 1; id <= kChampions; ++id) {
        sends += client.count("POST", swap_path(id));
    }
    EXPECT_GT(sends, 0);
}

}  // namespace
}  // namespace kestrova::testing
