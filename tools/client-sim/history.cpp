/*
 * Keeps three bounded lists, in the order of the calls, that turn reported changes into a record.
 * Swaps are appended as told, sessions only when something differs, and a ready check is a single
 * entry that later calls complete with its answer and its end. Only the last ready check can still
 * be open: ready_check relies on this when it looks at the back, and clear when it pops from the
 * front.
 */
#include "history.h"

#include <algorithm>

namespace kestrova::sim {
namespace {

// Counts from the clock's own epoch, so a result only means something next to other readings of
// the same clock. The cast drops fractions: 1,999 ns gives 1.
long long microseconds_of(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

nlohmann::json microseconds_or_null(const std::optional<Clock::time_point>& time) {
    return time ? nlohmann::json(microseconds_of(*time)) : nlohmann::json(nullptr);
}

const char* by_name(History::SwapBy by) {
    switch (by) {
        case History::SwapBy::kHand:
            return "hand";
        case History::SwapBy::kLate:
            return "late";
        case History::SwapBy::kRequest:
            break;
    }
    return "request";
}

}  // namespace

template <typename T>
void History::keep(std::deque<T>& list, T entry) {
    list.push_back(std::move(entry));
    // The 10,001st entry pushes out the first. The new entry sits at the back, so an open ready
    // check is not the one dropped.
    if (list.size() > kLimit) {
        list.pop_front();
    }
}

void History::swap(Clock::time_point at, int champion, SwapBy by) {
    keep(_swaps, Swap{at, champion, by});
}

void History::session(Clock::time_point at, std::optional<long long> select, int champion,
                      const std::vector<int>& bench) {
    if (!_sessions.empty()) {
        const Session& last = _sessions.back();
        // The time is left out of the comparison, so the kept entry tells when the state began.
        // Only the last entry counts: going from A to B and back to A gives three entries. A bench
        // in another order counts as a change.
        if (last.select == select && last.champion == champion && last.bench == bench) {
            return;
        }
    }
    keep(_sessions, Session{at, select, champion, bench});
}

void History::ready_check(Clock::time_point at, std::optional<Clock::time_point> opened,
                          const std::string& response) {
    ReadyCheck* open =
        !_ready_checks.empty() && !_ready_checks.back().ended ? &_ready_checks.back() : nullptr;
    if (open && (!opened || open->opened != *opened)) {
        // A ready check that replaced it ended it when it opened, a moment before this change is told.
        open->ended = opened ? std::min(at, *opened) : at;
        open = nullptr;
    }
    if (!opened) {
        return;
    }
    if (!open) {
        // Starts unanswered, so a response that already differs from "None" gets its time from the
        // comparison below.
        keep(_ready_checks, ReadyCheck{*opened, std::nullopt, "None", std::nullopt});
        open = &_ready_checks.back();
    }
    // Repeats of an answer keep its first time; a different answer overwrites both the text and
    // the time.
    if (open->response != response) {
        open->response = response;
        open->answered = at;
    }
}

void History::clear() {
    _swaps.clear();
    // With no last entry to compare with, the next session call records the state even if it has
    // not changed.
    _sessions.clear();
    // An open ready check stays, so that its end and answer are still recorded.
    while (!_ready_checks.empty() && _ready_checks.front().ended) {
        _ready_checks.pop_front();
    }
}

nlohmann::json History::to_json() const {
    nlohmann::json swaps = nlohmann::json::array();
    for (const Swap& swap : _swaps) {
        swaps.push_back(
            {{"at_us", microseconds_of(swap.at)}, {"champion", swap.champion}, {"by", by_name(swap.by)}});
    }
    nlohmann::json sessions = nlohmann::json::array();
    for (const Session& session : _sessions) {
        sessions.push_back(
            {{"at_us", microseconds_of(session.at)},
             {"select", session.select ? nlohmann::json(*session.select) : nlohmann::json(nullptr)},
             {"champion", session.champion},
             {"bench", session.bench}});
    }
    nlohmann::json ready_checks = nlohmann::json::array();
    for (const ReadyCheck& check : _ready_checks) {
        ready_checks.push_back({{"opened_us", microseconds_of(check.opened)},
                                {"ended_us", microseconds_or_null(check.ended)},
                                {"response", check.response},
                                {"answered_us", microseconds_or_null(check.answered)}});
    }
    return {{"swaps", std::move(swaps)},
            {"sessions", std::move(sessions)},
            {"ready_checks", std::move(ready_checks)}};
}

}  // namespace kestrova::sim
