#include "monitor/parts/loop_part.h"

namespace kestrova {

bool is_due(const LoopPart& part, SteadyTime now) {
    const std::optional<SteadyTime> due = part.next_due();
    return due && *due <= now;
}

std::optional<SteadyTime> earliest_due(std::span<LoopPart* const> parts) {
    std::optional<SteadyTime> earliest;
    for (const LoopPart* part : parts) {
        if (const std::optional<SteadyTime> due = part->next_due(); due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

}  // namespace kestrova
