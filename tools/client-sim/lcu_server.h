#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "certificates.h"
#include "credentials.h"
#include "faults.h"
#include "request_log.h"
#include "simulator.h"

namespace kestrova::sim {

// The client's local interface: HTTPS on 127.0.0.1 with a fresh self-signed certificate, HTTP Basic
// auth, and the five endpoints the companion uses, shaped by the armed faults.
class LcuServer {
  public:
    LcuServer(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log);
    ~LcuServer();
    LcuServer(const LcuServer&) = delete;
    LcuServer& operator=(const LcuServer&) = delete;

    // Binds 127.0.0.1:`port` (0 = a free port), serves on a thread of its own and returns the port
    // once connections are accepted. Throws std::runtime_error when the port cannot be bound.
    int start(int port);
    // Stops accepting, waits for the requests in progress, and joins.
    void stop();

  private:
    // One answer before it is written; `delay` holds it back.
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        std::chrono::milliseconds delay{0};
        std::string fault;

        Reply() = default;
        Reply(int status_code, std::string text) : status(status_code), body(std::move(text)) {}
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    Reply route(const httplib::Request& request);
    Reply swap(int champion);

    Simulator& _simulator;
    Faults& _faults;
    Credentials& _credentials;
    RequestLog& _log;
    const std::string _champion_summary;
    // The sockets of the connections that sent requests, so that `stop` can end idle kept-alive ones.
    std::mutex _connections_lock;
    std::set<int> _connections;
    tls::Identity _identity;
    httplib::SSLServer _server;
    std::thread _thread;
};

}  // namespace kestrova::sim
