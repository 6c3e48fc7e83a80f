#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "lcu/http_session.h"

namespace kestrova {

enum class HttpMethod { kGet, kPost };

// Many HTTP exchanges under way at once, driven from one thread: a request starts the moment it is
// given and never waits for another, and `run` sleeps until any of them moves, a wake-up comes, or its
// time is up. Idle connections are kept for the next request to the same host. Only `wakeup` may be
// called from another thread.
class TransferLoop {
  public:
    // Called on the loop's thread with the finished exchange (status 0 and `error` when it failed).
    using Done = std::function<void(HttpReply)>;

    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Sends `method` to `url` now (a POST with an empty body), set up as `options` says.
    void start(HttpMethod method, const std::string& url, const HttpOptions& options, Done done);
    // Waits up to `timeout` for progress or a wake-up, then calls `done` for every exchange that ended.
    void run(std::chrono::milliseconds timeout);
    // Ends the current or the next `run` at once. Safe from any thread.
    void wakeup();
    // Drops every exchange under way; their `done` is never called.
    void abort_all();
    // How many exchanges are under way.
    std::size_t size() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace kestrova
