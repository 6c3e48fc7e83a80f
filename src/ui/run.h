#pragma once

namespace kestrova {

// The whole program: builds the window over a new monitor, runs it until the window is closed, stops
// the monitor and joins its threads. Returns the exit status.
int run();

}  // namespace kestrova
