#pragma once

class QWidget;

namespace kestrova {

// Turns the system's polite requests to end the program (SIGTERM, SIGINT, SIGHUP on Linux and macOS:
// a logout, `kill`, Ctrl+C in a terminal) into a close request of `window`, so that the program ends
// as when the user closes it. On Windows the system sends such requests to the window itself.
void close_on_termination_signals(QWidget* window);

}  // namespace kestrova
