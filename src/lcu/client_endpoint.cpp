#include "lcu/client_endpoint.h"

#include <string_view>
#include <utility>

namespace kestrova {

ClientEndpoint ClientEndpoint::of(std::string port, std::string token) {
    HttpOptions options;
    options.verify_peer = false;  // the client issues its own certificate; the address is loopback only
    // The client is on this machine. Through a proxy the token would reach whatever answers there, and
    // with no certificate check nothing would tell.
    options.use_proxy = false;
    options.user = "riot";
    options.password = token;
    options.headers = {"Accept: application/json", "Content-Type: application/json"};
    options.connect_timeout_s = 5;
    options.stall_timeout_s = 5;
    return {std::move(port), std::move(token), std::move(options)};
}

// The client listens on a numeric port of 127.0.0.1. Anything else in the port field could steer the
// request elsewhere ("1@host" would make 127.0.0.1 a user name), so such a client answers every request
// as a malformed address.
std::optional<std::string> ClientEndpoint::url(const std::string& endpoint) const {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(port);
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return "https://127.0.0.1:" + port + endpoint;
}

std::optional<std::string> ClientEndpoint::stream_url() const {
    const std::optional<std::string> root = url("/");
    if (!root) {
        return std::nullopt;
    }
    return "wss" + root->substr(std::string_view("https").size());
}

}  // namespace kestrova
