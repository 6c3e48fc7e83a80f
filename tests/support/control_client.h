#pragma once

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrova::sim::harness {

// Talks to a running simulator's control port (see tools/client-sim/README.md). Thread-safe.
class ControlClient {
  public:
    explicit ControlClient(int port);

    // One exchange as it happened, for checking the control interface's own refusals.
    struct Reply {
        int status = 0;  // 0: no answer
        nlohmann::json body;
    };
    Reply send(const std::string& method, const std::string& path, const std::string& body = "");

    // A command that must succeed: throws std::runtime_error (with the simulator's reason) otherwise.
    nlohmann::json post(const std::string& path, const nlohmann::json& body = nlohmann::json::object());
    nlohmann::json get(const std::string& path);

    nlohmann::json state() { return get("/state"); }
    void set_phase(const std::string& phase) { post("/phase", {{"phase", phase}}); }
    void set_automatic(bool automatic) { post("/flow", {{"automatic", automatic}}); }
    // Enters champion select and applies `change` (see POST /champ-select).
    void enter_champ_select(const nlohmann::json& change = nlohmann::json::object());
    // Every request the HTTPS interface received, oldest first.
    nlohmann::json requests() { return get("/requests"); }
    // Those of them made to `path`.
    std::vector<nlohmann::json> requests_to(const std::string& path);
    void clear_requests();

  private:
    std::mutex _lock;
    httplib::Client _client;
};

}  // namespace kestrova::sim::harness
