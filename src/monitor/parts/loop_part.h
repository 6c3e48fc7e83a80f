#pragma once

#include <functional>
#include <optional>
#include <span>

#include "monitor/monitor_events.h"

namespace kestrova {

// The monitor's time source: the steady clock, or a test's own.
using MonitorClock = std::function<SteadyTime()>;

// One job of the monitor's loop. The loop asks every part the same three things, so that what is due,
// when to wake and what a lost connection clears are each one pass over the parts and never a list that
// has to be kept in step with the others by hand.
class LoopPart {
  public:
    // When the part next has something to start: `SteadyTime::min()` for now; absent while it waits only
    // for an answer or for another part.
    virtual std::optional<SteadyTime> next_due() const = 0;
    // Starts what is due by `now`; the loop calls it only once `next_due` has come.
    virtual void start_due(SteadyTime now) = 0;
    // The connection is gone, or the loop ends: whatever the part held about it goes, and what it waited
    // for will not be answered.
    virtual void forget() = 0;

  protected:
    ~LoopPart() = default;
};

// Whether `part` has something to start by `now`.
bool is_due(const LoopPart& part, SteadyTime now);
// The earliest of the parts' `next_due`; absent when none has anything to start.
std::optional<SteadyTime> earliest_due(std::span<LoopPart* const> parts);

}  // namespace kestrova
