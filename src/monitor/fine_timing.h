#pragma once
// When the monitor's loop needs the fine timer tick (os/fine_timer.h): only in the last second before a
// swap that waits (for the cooldown's end or a retry) is due, so that it leaves at its millisecond on
// Windows too, and a connected, idle program costs nothing more.
#include <chrono>
#include <optional>

#include "monitor/swap_machine.h"

namespace kestrova {

inline constexpr std::chrono::seconds kFineTimerLead{1};

// Whether the loop's next wait wants the fine tick, with the waiting swap's deadline (absent: none).
bool wants_fine_timer(std::optional<SteadyTime> swap_deadline, SteadyTime now);

// When the loop must wake to take the fine tick in time: a second before that deadline, while that is
// still to come; absent otherwise.
std::optional<SteadyTime> fine_timer_wake(std::optional<SteadyTime> swap_deadline, SteadyTime now);

}  // namespace kestrova
