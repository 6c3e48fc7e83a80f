#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "credentials.h"
#include "event_hub.h"
#include "event_log.h"
#include "faults.h"
#include "lcu_server.h"
#include "lockfile.h"
#include "portraits.h"
#include "request_log.h"
#include "simulator.h"

namespace kestrova::sim {

// The plain-HTTP interface on 127.0.0.1 through which tests and demos steer the simulator: JSON
// commands in, JSON out. README.md lists the commands.
class ControlServer {
  public:
    struct Parts {
        Simulator& simulator;
        Faults& faults;
        Credentials& credentials;
        RequestLog& log;
        Lockfiles& lockfiles;
        std::function<void(std::string)> events;
        LcuServer& lcu;
        EventHub& hub;
        EventLog& event_log;
        Portraits& portraits;
    };

    explicit ControlServer(Parts parts);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds 127.0.0.1:`port` (0 = a free port) and serves; returns the port. Throws when it cannot bind.
    int start(int port);
    void stop();

  private:
    using Command = std::function<ControlResult(const nlohmann::json& body)>;
    void _on(const std::string& method, const std::string& path, Command command);

    ControlResult _arm_swap_fault(const nlohmann::json& body);
    ControlResult _arm_reply(const nlohmann::json& body);
    ControlResult _change_token(const nlohmann::json& body);
    ControlResult _move_port(const nlohmann::json& body);
    ControlResult _stream_fault(const nlohmann::json& body);
    ControlResult _portrait_fault(const nlohmann::json& body);

    Parts _parts;
    httplib::Server _server;
    std::thread _thread;
};

}  // namespace kestrova::sim
