#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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
    // Enters champion select shaped by `change` (see POST /champ-select), announced once, already shaped.
    void enter_champ_select(const nlohmann::json& change = nlohmann::json::object());
    // Every request the HTTPS interface received, oldest first.
    nlohmann::json requests() { return get("/requests"); }
    // Those of them made to `path`.
    std::vector<nlohmann::json> requests_to(const std::string& path);
    void clear_requests();

    // One entry of the request log, with its times on this process's steady_clock (the simulator
    // reads the same monotonic clock), so that they compare with steady_clock::now() here.
    struct LoggedRequest {
        long long id = 0;
        std::string method;
        std::string path;
        std::optional<int> status;  // absent while the request hangs
        std::string fault;          // empty when nothing shaped the answer
        std::chrono::steady_clock::time_point arrived;
        std::optional<std::chrono::steady_clock::time_point> answered;  // absent while it hangs
        // The connection it came on, numbered from 1, and when that connection's handshake completed.
        long long connection = 0;
        std::chrono::steady_clock::time_point connected;
    };
    // The request log as records, oldest first; only those to `path` when given.
    std::vector<LoggedRequest> request_log(const std::optional<std::string>& path = std::nullopt);

    // One entry of the event log (GET /events), its times on this process's steady_clock.
    struct LoggedEvent {
        long long id = 0;
        std::string uri;
        std::string event_type;  // "Create", "Update" or "Delete"
        std::chrono::steady_clock::time_point changed;
        std::optional<std::chrono::steady_clock::time_point> sent;  // absent: no stream got it (yet)
        int streams = 0;
    };
    // The event log as records, oldest first; only those of `uri` when given.
    std::vector<LoggedEvent> events(const std::optional<std::string>& uri = std::nullopt);
    void clear_events();
    // Arms or applies a fault of the event stream (POST /faults/stream), e.g. {"kind": "drop"}.
    nlohmann::json stream_fault(const nlohmann::json& fault) { return post("/faults/stream", fault); }
    // How many event streams are open now.
    int open_streams();

    // An 8-bit sRGB colour.
    struct Rgb {
        int r = 0;
        int g = 0;
        int b = 0;

        bool operator==(const Rgb&) const = default;
    };
    // What one champion's picture (GET /lol-game-data/assets/v1/champion-icons/{id}.png) shows.
    struct PortraitLook {
        int id = 0;
        std::string character;  // the first character of its name (UTF-8), drawn in the middle
        Rgb colour;             // the background, solid out to the edges
        Rgb ink;                // the character's colour: white or black
        std::string path;       // the picture's path, as the summary's squarePortraitPath names it
    };
    // Every champion's picture as the simulator draws it (GET /portraits), in the table's order.
    std::vector<PortraitLook> portraits();
    // Champion `id`'s; throws std::runtime_error when the simulator has no such champion.
    PortraitLook portrait(int id);
    // Arms a fault of the pictures (POST /faults/portraits), e.g. {"kind": "missing", "ids": [103]}.
    nlohmann::json portrait_fault(const nlohmann::json& fault) { return post("/faults/portraits", fault); }

  private:
    std::mutex _lock;
    httplib::Client _client;
};

}  // namespace kestrova::sim::harness
