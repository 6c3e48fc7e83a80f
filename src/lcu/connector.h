#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lcu/http_session.h"
#include "os/platform.h"

namespace kestrova {

// The answer of `LCUConnector::get`. `status` 0 means that no exchange with the client took place.
struct GetResult {
    // The decoded reply; absent unless the status is 200 and the body is JSON other than null.
    std::optional<nlohmann::json> data;
    int status = 0;
};

// The answer of `LCUConnector::post`.
struct PostResult {
    // True for the statuses 200, 201 and 204.
    bool ok = false;
    int status = 0;
    // The decoded reply (absent for a JSON null), an empty object when it is not JSON, or
    // {"error": description} when no exchange took place.
    std::optional<nlohmann::json> body;
};

namespace detail {

// The address of a request to the client's `endpoint` on `port` of 127.0.0.1; absent when `port` is not a
// port number (1 to 65535 in digits), so that nothing else in the field ("1@host", "80/x?") can steer the
// request, and the token with it, elsewhere.
std::optional<std::string> client_url(const std::string& port, const std::string& endpoint);
// The address of the client's event stream (a WebSocket) on `port`, under the same rule.
std::optional<std::string> client_stream_url(const std::string& port);

}  // namespace detail

// What `get` makes of a finished exchange: the decoded body of a 200 reply, else the status alone.
GetResult to_get_result(const HttpReply& reply);
// What `post` makes of a finished exchange.
PostResult to_post_result(const HttpReply& reply);

// Finds the League client on this machine and makes every request to its local HTTPS interface over
// one kept-alive, authenticated session. Never throws: failures come back as status 0.
class LCUConnector {
  public:
    // Discovery lists the system's processes.
    LCUConnector();
    // Discovery takes its processes from `processes` (tests narrow it to their own children).
    explicit LCUConnector(ProcessSource processes);
    ~LCUConnector();
    LCUConnector(const LCUConnector&) = delete;
    LCUConnector& operator=(const LCUConnector&) = delete;

    // True while a session exists; safe to read from any thread.
    bool connected() const { return _connected.load(std::memory_order_acquire); }

    // Finds the client (lockfile first, then the client's command line) and sets up the session. A
    // lockfile counts only while the process that wrote it runs.
    bool connect();
    // Closes and forgets the session; waits for a request in progress.
    void reset();
    // `reset` for a session that did not work (the client stopped answering, or refused the token). When
    // that session came from a lockfile, the next `connect` reads the client's command line before that
    // lockfile: the file may be left over from a client whose process id now belongs to another process.
    void reset_after_failure();
    // The client processes that the last `connect` found running but could not read: no lockfile served,
    // and reading the command line was refused. Empty after a `connect` that found the client. Only for
    // the thread that calls `connect`.
    const std::vector<std::uint32_t>& unreadable_clients() const { return _unreadable; }

    // GET base_url + endpoint.
    GetResult get(const std::string& endpoint);
    // POST base_url + endpoint with an empty body.
    PostResult post(const std::string& endpoint);

    // For requests sent elsewhere (an event loop's): the session's settings, with its credentials, and the
    // address of `endpoint`. Absent while not connected; the address is also absent when the port found
    // is not a port number.
    std::optional<HttpOptions> session_options() const;
    std::optional<std::string> url(const std::string& endpoint) const;
    // The address of the client's event stream, absent as `url` is.
    std::optional<std::string> stream_url() const;

    // The connection's details as last found; absent while not connected. The token is never logged.
    std::optional<std::string> port() const;
    std::optional<std::string> auth_token() const;
    std::optional<std::string> base_url() const;

  private:
    friend struct ConnectorAccess;  // tests

    // Discovery steps.
    bool _try_lockfile();
    // The first of `candidates` that gives a session.
    bool _try_lockfiles(std::span<const std::filesystem::path> candidates);
    bool _try_process_args();
    // Makes a fully configured session for `port` and `token` and publishes it with the fields.
    void _setup_session(const std::string& port, const std::string& token);

    ProcessSource _processes;
    // Discovery's own memory; only the thread that calls `connect` and `reset_after_failure` touches it.
    // The lockfile the session came from (absent: the command line), the lockfile whose session failed,
    // and the client processes that refused to be read.
    std::optional<std::filesystem::path> _lockfile_in_use;
    std::optional<std::filesystem::path> _failed_lockfile;
    std::vector<std::uint32_t> _unreadable;
    // One request at a time uses the session; also held for reset and for publishing a session.
    mutable std::mutex _http_lock;
    std::optional<std::string> _port;
    std::optional<std::string> _auth_token;
    std::optional<std::string> _base_url;
    std::optional<HttpOptions> _options;
    std::unique_ptr<HttpSession> _session;
    std::atomic<bool> _connected{false};
};

}  // namespace kestrova
