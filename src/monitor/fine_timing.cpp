#include "monitor/fine_timing.h"

namespace kestrova {

bool wants_fine_timer(std::optional<SteadyTime> swap_deadline, SteadyTime now) {
    return swap_deadline && *swap_deadline - now <= kFineTimerLead;
}

std::optional<SteadyTime> fine_timer_wake(std::optional<SteadyTime> swap_deadline, SteadyTime now) {
    if (!swap_deadline || *swap_deadline - kFineTimerLead <= now) {
        return std::nullopt;
    }
    return *swap_deadline - kFineTimerLead;
}

}  // namespace kestrova
