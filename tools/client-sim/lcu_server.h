#pragma once

#include <chrono>
#include <memory>

#include "credentials.h"
#include "event_hub.h"
#include "faults.h"
#include "portraits.h"
#include "request_log.h"
#include "simulator.h"

namespace kestrova::sim {

// The client's local interface: HTTPS on 127.0.0.1 with a fresh self-signed certificate, HTTP Basic
// auth, the endpoints the companion uses, and the event stream as a WebSocket on the same port. One
// thread accepts; each connection has a thread and an io_context of its own, so that a request that
// hangs or a stream that waits holds up nobody else.
class LcuServer {
  public:
    LcuServer(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log, EventHub& hub,
              Portraits& portraits);
    ~LcuServer();
    LcuServer(const LcuServer&) = delete;
    LcuServer& operator=(const LcuServer&) = delete;

    // Binds 127.0.0.1:`port` (0 = a free port), accepts on a thread of its own and returns the port.
    // Throws std::runtime_error when the port cannot be bound.
    int start(int port);
    // The client restarts on another port: listens on 127.0.0.1:`port` (0 = a free port) instead, cuts
    // every connection to the old one and returns the new port. Throws std::runtime_error when the new
    // port cannot be bound; the old one is kept then.
    int move_to(int port);
    // The port it listens on now.
    int port() const;
    // How long a connection may stay idle (between requests, or after its handshake) before it is closed;
    // from the next wait on.
    void set_idle_timeout(std::chrono::milliseconds timeout);
    // Stops accepting, cuts every connection (idle, kept alive, or a stream) and joins their threads.
    // A request that hangs ends once the faults are shut down (Faults::shut_down, EventHub::shut_down).
    void stop();

  private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace kestrova::sim
