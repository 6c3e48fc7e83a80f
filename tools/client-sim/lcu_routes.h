#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "credentials.h"
#include "event_hub.h"
#include "faults.h"
#include "portraits.h"
#include "request_log.h"
#include "simulator.h"

namespace kestrova::sim {

// A request to the client's interface as it arrived, whatever carried it.
struct LcuRequest {
    std::string method;
    std::string path;             // without the query
    RequestLog::Headers headers;  // as sent, in order
    RequestLog::Clock::time_point arrived;
    RequestLog::Connection connection;
};

// An answer, ready to be written.
struct LcuReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // 401: the answer carries WWW-Authenticate: Basic realm="LeagueClient".
    bool asks_for_credentials = false;
    // The truncate fault: headers with the full Content-Length, half the body, then the connection closes.
    bool truncated = false;
};

// What the client's local interface answers: the credentials check, the endpoints the companion uses
// (the champions' pictures among them) and the upgrade to the event stream, shaped by the armed faults and
// written to the request log. It knows nothing of sockets: LcuServer reads the requests and writes the
// answers.
class LcuRoutes {
  public:
    LcuRoutes(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log, EventHub& hub,
              Portraits& portraits);

    // Logs `request`, waits out any hang and answer delay, and decides the answer. Blocks meanwhile.
    LcuReply answer(const LcuRequest& request);

    // An upgrade request for the event stream, logged like any request. Either a refusal to write
    // instead (401 without valid credentials, 403 under the refuse fault), or none: then the handshake
    // goes ahead and `upgraded` logs its answer's status.
    struct Upgrade {
        long long log_id = 0;
        std::optional<LcuReply> refusal;
    };
    Upgrade upgrade(const LcuRequest& request);
    void upgraded(long long log_id, int status);

  private:
    // An answer as routed, before the faults that apply to every answer.
    struct Routed {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        std::chrono::milliseconds delay{0};
        std::string fault;

        Routed() = default;
        Routed(int status_code, std::string text) : status(status_code), body(std::move(text)) {}
    };

    AuthResult _check(const LcuRequest& request) const;
    long long _log_arrival(const LcuRequest& request, AuthResult auth);
    Routed _route(const LcuRequest& request);
    Routed _swap(int champion);
    // `file` is what follows .../champion-icons/ in the path, "103.png".
    Routed _portrait(std::string_view file);

    Simulator& _simulator;
    Faults& _faults;
    Credentials& _credentials;
    RequestLog& _log;
    EventHub& _hub;
    Portraits& _portraits;
    const std::string _champion_summary;
};

}  // namespace kestrova::sim
