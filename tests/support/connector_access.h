#pragma once

// Test access to the connector's discovery steps, and a client found without them.
#include <string>

#include "lcu/connector.h"

namespace kestrova {

struct ConnectorAccess {
    static bool try_lockfile(LCUConnector& c) { return c._try_lockfile(); }
    static bool try_process_args(LCUConnector& c) { return c._try_process_args(); }
    // The client on `port` with `token`, as discovery would find it.
    static void found(LCUConnector& c, const std::string& port, const std::string& token) {
        c._found(port, token);
    }
};

}  // namespace kestrova
