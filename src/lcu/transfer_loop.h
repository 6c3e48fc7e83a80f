#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lcu/http_session.h"

namespace kestrova {

enum class HttpMethod { kGet, kPost };

// Many HTTP exchanges under way at once, driven from one thread: a request starts the moment it is
// given and never waits for another, and `run` sleeps until any of them moves, a message arrives on an
// open WebSocket, a wake-up comes, or its time is up. Idle connections are kept for the next request to
// the same host. Only `wakeup` may be called from another thread.
class TransferLoop {
  public:
    // Called on the loop's thread with the finished exchange (status 0 and `error` when it failed).
    using Done = std::function<void(HttpReply)>;

    // A WebSocket of the loop, named by the number `open_socket` gave.
    using SocketId = std::uint64_t;
    // What a WebSocket reports, on the loop's thread. None of them is called after `close_socket` or
    // `abort_all`, and each may close or open sockets and start exchanges.
    struct SocketHandlers {
        // The handshake succeeded: messages may be sent.
        std::function<void()> opened;
        // One whole text message.
        std::function<void(std::string)> message;
        // The handshake failed, or the open socket ended (closed by the peer, broken); says why.
        std::function<void(std::string)> ended;
    };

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
    // Drops every exchange under way and closes every WebSocket and spare; no handler of theirs is called.
    void abort_all();
    // How many exchanges are under way, those on spares included.
    std::size_t size() const;

    // Opens a WebSocket to `url` (wss://), set up as `options` say, asking for `protocol`. The handshake
    // is an exchange of the loop like any other; it never waits for one.
    SocketId open_socket(const std::string& url, const HttpOptions& options, const std::string& protocol,
                         SocketHandlers handlers);
    // Sends one text message on an open socket; false when it is not open or the message could not go
    // whole (the socket is then ended at the next `run`).
    bool send_text(SocketId socket, std::string_view text);
    // Closes the socket, telling the peer; its handlers are not called any more.
    void close_socket(SocketId socket);

    // A connection to the server of `url` made ahead of need and kept idle, so that an exchange that must
    // not wait for a handshake finds one ready while the kept-alive connections are busy. Its handshake is
    // an exchange of the loop like any other. `ended` says why it closed (the peer closed it, a failure);
    // it is not called after `close_spare` or `abort_all`.
    using SpareId = std::uint64_t;
    SpareId open_spare(const std::string& url, const HttpOptions& options,
                       std::function<void(std::string)> ended);
    // Sends `method` to `url` (of the spare's server) on the spare, set up as the spare is; false, and
    // nothing sent, when the spare is not open and idle. The spare stays for the next exchange unless the
    // answer ends its connection. Should the peer close the connection before any of the answer came (an
    // idle connection closed just as the request went), `unanswered` comes instead of `done`: the request
    // can go again, as libcurl sends it again on a kept-alive connection.
    bool start_on_spare(SpareId spare, HttpMethod method, const std::string& url, Done done,
                        std::function<void()> unanswered);
    // Closes the spare, and drops the exchange on it; its `ended` is not called.
    void close_spare(SpareId spare);

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace kestrova
