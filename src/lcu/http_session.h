#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// How one HTTPS session is set up; fixed when the session is made.
struct HttpOptions {
    // Verify the peer's certificate and host name against the trust store (plus `extra_ca_file`).
    bool verify_peer = true;
    // Go through the proxy that the user's environment names (https_proxy, ALL_PROXY, ...), as a
    // browser would; off, no proxy is ever used.
    bool use_proxy = true;
    // An additional CA bundle in PEM form, trusted beside the system's store.
    std::optional<std::filesystem::path> extra_ca_file;
    // HTTP Basic credentials.
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Extra request headers, "Name: value".
    std::vector<std::string> headers;
    // Seconds to establish the connection, and the longest stretch without data.
    long connect_timeout_s = 5;
    long stall_timeout_s = 5;
    // Seconds a kept-alive connection may have been idle and still carry a request (libcurl counts
    // whole seconds, so up to one more). Beyond that a fresh one is made: servers close idle connections
    // after a few seconds (often 5, the swap cooldown's length), and one closed just as a request goes on
    // it fails that request or costs a round trip. The session reads, 1 s apart at most, keep theirs.
    long reuse_idle_limit_s = 1;

    bool operator==(const HttpOptions&) const = default;
};

// One finished exchange: `status` 0 means that no HTTP answer was received, and `error` says why.
struct HttpReply {
    long status = 0;
    std::string body;
    std::string error;
};

// A libcurl easy handle kept for its whole life, so that its TLS connection is reused between requests.
// Not thread-safe: the owner serialises requests.
class HttpSession {
  public:
    explicit HttpSession(const HttpOptions& options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The description given for an address that is refused before any exchange.
    static std::string malformed_address_error();

    HttpReply get(const std::string& url);
    // POST with an empty body (Content-Length: 0).
    HttpReply post(const std::string& url);

  private:
    HttpReply _perform(const std::string& url, bool is_post);

    struct Handle;
    std::unique_ptr<Handle> _handle;
};

}  // namespace kestrova
