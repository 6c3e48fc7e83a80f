#pragma once

#include <iosfwd>
#include <string_view>

namespace kestrova {

// The bench swap state machine's states: no champion select (Idle); a bench to choose from (Ready); a
// target that waits for the swap cooldown or a retry (Pending); a swap asked for and being confirmed in
// the session (Swapping); a confirmed swap, shown for a moment (Swapped).
enum class SwapState { kIdle, kReady, kPending, kSwapping, kSwapped };

// "IDLE", "READY", "PENDING", "SWAPPING" or "SWAPPED": the state's name in logs and test messages.
std::string_view to_string(SwapState state);
std::ostream& operator<<(std::ostream& out, SwapState state);

}  // namespace kestrova
