/*
 * Maps each monitor state to fixed text through one switch, which the stream operator reuses, so
 * both forms agree.
 */
#include "monitor/monitor_state.h"

#include <ostream>

namespace kestrova {

// The views refer to string literals, so they stay valid for the whole run. Without a default
// label, compilers can warn about an unnamed new state.
std::string_view to_string(MonitorState state) {
    switch (state) {
        case MonitorState::kIdle:
            return "IDLE";
        case MonitorState::kReady:
            return "READY";
        case MonitorState::kPending:
            return "PENDING";
        case MonitorState::kSwapping:
            return "SWAPPING";
        case MonitorState::kSwapped:
            return "SWAPPED";
    }
    return "?";  // not a state: only a cast can make one
}

std::ostream& operator<<(std::ostream& out, MonitorState state) {
    return out << to_string(state);
}

}  // namespace kestrova
