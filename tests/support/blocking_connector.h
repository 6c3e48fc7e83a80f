#pragma once

// The connector with requests that wait for their answers, for tests and benchmarks that talk to a
// client (the simulator, a test server) the plain way: each request goes over one kept-alive session
// made for the client found, made anew when the connector finds another.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lcu/client_reply.h"
#include "lcu/connector.h"
#include "lcu/http_session.h"

namespace kestrova::testing {

class BlockingConnector : public LCUConnector {
  public:
    using LCUConnector::LCUConnector;

    // GET of `endpoint` (a path); status 0 when not connected or the address is refused.
    GetResult get(const std::string& endpoint) {
        std::lock_guard lock(_lock);
        HttpSession* session = _session();
        const std::optional<std::string> url = _made_for ? _made_for->url(endpoint) : std::nullopt;
        if (session == nullptr || !url) {
            return {std::nullopt, 0};
        }
        return to_get_result(session->get(*url));
    }
    // POST of `endpoint` with an empty body; {"error": ...} without a connection or an address.
    PostResult post(const std::string& endpoint) {
        std::lock_guard lock(_lock);
        HttpSession* session = _session();
        if (session == nullptr) {
            return {false, 0, nlohmann::json{{"error", "客户端未连接"}}};
        }
        const std::optional<std::string> url = _made_for->url(endpoint);
        if (!url) {
            return {false, 0, nlohmann::json{{"error", HttpSession::malformed_address_error()}}};
        }
        return to_post_result(session->post(*url));
    }

  private:
    // The session for the client found now; null while none is.
    HttpSession* _session() {
        const std::optional<ClientEndpoint> found = endpoint();
        if (found != _made_for) {
            _made_for = found;
            _kept = found ? std::make_unique<HttpSession>(found->options) : nullptr;
        }
        return _kept.get();
    }

    std::mutex _lock;
    std::optional<ClientEndpoint> _made_for;
    std::unique_ptr<HttpSession> _kept;
};

}  // namespace kestrova::testing
