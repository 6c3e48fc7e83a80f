#include "ui/termination_signals.h"

namespace kestrova {

// Windows asks a window program to end with WM_CLOSE (taskkill, logout), which Qt already delivers as
// the window's close request.
void close_on_termination_signals(QWidget*) {}

}  // namespace kestrova
