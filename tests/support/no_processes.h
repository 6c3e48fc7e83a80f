#pragma once

#include <vector>

#include "os/platform.h"

namespace kestrova::testing {

// Discovery that sees no process of the machine, so that only the lockfile of the test's own
// LOCALAPPDATA (or nothing) is found, whatever else runs here.
inline ProcessSource no_processes() {
    return [](ProcessDetails) { return std::vector<ProcessInfo>{}; };
}

}  // namespace kestrova::testing
