#pragma once

namespace kestrova {

// The whole program: builds the window over a new monitor, runs it until the window is closed, stops
// the monitor. Returns the exit status; may end the process itself instead (see run.cpp).
int run();

}  // namespace kestrova
