#pragma once

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "champ_select.h"

namespace kestrova::sim {

// What the client did, as opposed to what it was asked (the request log): every swap it carried out,
// what the user held and the bench showed from one change to the next, and each ready check with the
// player's answer. A soak checks a companion's requests against it. Not thread-safe: the simulator
// keeps it under its lock. Times are steady_clock readings, as in the request log.
class History {
  public:
    // Who carried a swap out: a bench swap request, the player by hand, or a late effect that showed.
    enum class SwapBy { kRequest, kHand, kLate };

    void swap(Clock::time_point at, int champion, SwapBy by);
    // The session as it is after a change: `select` (absent outside champion select), the user's
    // champion and the bench. Recorded only when it differs from the last one.
    void session(Clock::time_point at, std::optional<long long> select, int champion,
                 const std::vector<int>& bench);
    // The ready check as it is after a change: absent when there is none, else when it opened and the
    // player's answer ("None", "Accepted", "Declined"). A new opening time starts a new entry.
    void ready_check(Clock::time_point at, std::optional<Clock::time_point> opened,
                     const std::string& response);
    void clear();
    // {"swaps": [{"at_us","champion","by"}], "sessions": [{"at_us","select","champion","bench"}],
    //  "ready_checks": [{"opened_us","ended_us","response","answered_us"}]}, oldest first.
    nlohmann::json to_json() const;

  private:
    struct Swap {
        Clock::time_point at;
        int champion;
        SwapBy by;
    };
    struct Session {
        Clock::time_point at;
        std::optional<long long> select;
        int champion;
        std::vector<int> bench;
    };
    struct ReadyCheck {
        Clock::time_point opened;
        std::optional<Clock::time_point> ended;
        std::string response;
        std::optional<Clock::time_point> answered;
    };
    // A long demo must not grow without bound; a soak reads and clears it far more often.
    static constexpr size_t kLimit = 10000;

    template <typename T>
    static void keep(std::deque<T>& list, T entry);

    std::deque<Swap> _swaps;
    std::deque<Session> _sessions;
    std::deque<ReadyCheck> _ready_checks;
};

}  // namespace kestrova::sim
