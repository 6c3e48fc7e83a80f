#pragma once

// Test access to the window's internals, by their own names: only what a test cannot reach through the
// widgets, their object names and signals.
#include "ui/app.h"
#include "ui/event_queue.h"

namespace kestrova {

struct AppAccess {
    // The queue between the monitor's threads and the window: a test puts reports into it that no monitor
    // makes (an unknown kind, a value of the wrong type).
    static EventQueue& events(App& a) { return *a._events; }
};

}  // namespace kestrova
