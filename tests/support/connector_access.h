#pragma once

// Test access to the connector's discovery steps and session setup.
#include <string>

#include "lcu/connector.h"

namespace kestrova {

struct ConnectorAccess {
    static bool try_lockfile(LCUConnector& c) { return c._try_lockfile(); }
    static bool try_process_args(LCUConnector& c) { return c._try_process_args(); }
    // A session for `port` and `token`, as discovery would set it up.
    static void setup_session(LCUConnector& c, const std::string& port, const std::string& token) {
        c._setup_session(port, token);
    }
};

}  // namespace kestrova
