#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "monitor/champion_entry.h"
#include "monitor/connection_status.h"
#include "monitor/log_level.h"
#include "monitor/portrait.h"
#include "monitor/swap_state.h"

namespace kestrova {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyDuration = std::chrono::steady_clock::duration;

// Champion select as the window shows it, taken in one piece on the monitor's thread. Never changed once
// made: each update carries a new one.
struct StateSnapshot {
    bool in_champ_select = false;
    std::vector<ChampionEntry> available_champions;
    SwapState state = SwapState::kIdle;
    // The champion asked for (in PENDING and SWAPPING), and the one the window marks: that target, or the
    // swapped champion in SWAPPED.
    std::optional<ChampionEntry> pending_target;
    std::optional<ChampionEntry> display_target;
    int countdown = 0;
    // The user's champion, its id (0 for none) and name ("" when the user holds none).
    std::int64_t my_champion_id = 0;
    std::string my_champion_name;
    bool bench_enabled = false;
    // When the swap cooldown ends, on the monitor's clock; absent when none runs.
    std::optional<SteadyTime> cooldown_ends;

    // Time left of the cooldown at `now`; zero when none runs.
    SteadyDuration cooldown_remaining(SteadyTime now) const {
        return cooldown_ends && *cooldown_ends > now ? *cooldown_ends - now : SteadyDuration::zero();
    }
};

// What the monitor tells the window, in the order it happens.
struct EnteredChampSelect {};
struct LeftChampSelect {};
struct SwapStateChanged {
    SwapState state;
};
struct LogLine {
    std::string text;
    LogLevel level = LogLevel::kInfo;
};
struct StateUpdated {
    StateSnapshot snapshot;
};
// The client's connection: when it changes, and when the search finds only a client it may not read.
struct ConnectionChanged {
    ConnectionStatus status;
};
// A champion's picture, for what the bench or the user holds; each champion's at most once a run.
struct PortraitArrived {
    Portrait portrait;
};

using MonitorEvent = std::variant<EnteredChampSelect, LeftChampSelect, SwapStateChanged, LogLine,
                                  StateUpdated, ConnectionChanged, PortraitArrived>;

// Where the monitor's events go: called on the monitor's thread, so it must only hand the event on.
using MonitorSink = std::function<void(MonitorEvent)>;

}  // namespace kestrova
