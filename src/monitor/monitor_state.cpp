#include "monitor/monitor_state.h"

#include <ostream>

namespace kestrova {

std::string_view to_string(MonitorState state) {
    switch (state) {
        case MonitorState::Idle:
            return "IDLE";
        case MonitorState::Ready:
            return "READY";
        case MonitorState::Pending:
            return "PENDING";
        case MonitorState::Swapping:
            return "SWAPPING";
        case MonitorState::Swapped:
            return "SWAPPED";
    }
    return "?";  // not a state: only a cast can make one
}

std::ostream& operator<<(std::ostream& out, MonitorState state) {
    return out << to_string(state);
}

}  // namespace kestrova
