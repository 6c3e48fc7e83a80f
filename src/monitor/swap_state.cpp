/*
 * Maps a swap state to its fixed upper-case name, which the stream operator prints too.
 */
#include "monitor/swap_state.h"

#include <ostream>

namespace kestrova {

std::string_view to_string(SwapState state) {
    // Without a default label, compilers that check enum switches can warn when a new state has no
    // name here.
    switch (state) {
        case SwapState::kIdle:
            return "IDLE";
        case SwapState::kReady:
            return "READY";
        case SwapState::kPending:
            return "PENDING";
        case SwapState::kSwapping:
            return "SWAPPING";
        case SwapState::kSwapped:
            return "SWAPPED";
    }
    return "?";  // not a state: only a cast can make one
}

std::ostream& operator<<(std::ostream& out, SwapState state) {
    return out << to_string(state);
}

}  // namespace kestrova
