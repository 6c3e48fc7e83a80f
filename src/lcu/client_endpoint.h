#pragma once

#include <optional>
#include <string>

#include "lcu/http_session.h"

namespace kestrova {

// The client's local interface as discovery found it: its port and token, and how every request to it is
// set up. A plain value, copied to whatever sends the requests. The token is never logged.
struct ClientEndpoint {
    std::string port;
    std::string token;
    // With the token as HTTP Basic credentials.
    HttpOptions options;

    // The client found listening on `port` with `token`.
    static ClientEndpoint of(std::string port, std::string token);

    // The address of `endpoint` (a path) on 127.0.0.1; absent when `port` is not a port number (1 to
    // 65535 in digits), so that nothing else in the field ("1@host", "80/x?") can steer the request, and
    // the token with it, elsewhere.
    std::optional<std::string> url(const std::string& endpoint) const;
    // The address of the client's event stream (a WebSocket), under the same rule.
    std::optional<std::string> stream_url() const;

    bool operator==(const ClientEndpoint&) const = default;
};

}  // namespace kestrova
