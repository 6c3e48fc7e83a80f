#pragma once

// The Beast types and helpers that the HTTPS connection and the event stream share. Heavy: only
// lcu_server.cpp and event_stream.cpp include it.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>

#include "event_hub.h"
#include "socket_cutter.h"

namespace kestrova::sim {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Runs `io` on the calling thread until the operation that `start` begins has completed, and returns
// its error. Each connection has an io_context of its own, so this is its thread's only loop; the
// stream's expiry ends an operation that takes too long, and a cut socket ends any.
template <typename Start>
boost::beast::error_code await(boost::asio::io_context& io, Start&& start) {
    boost::beast::error_code result = boost::asio::error::operation_aborted;
    bool done = false;
    start([&result, &done](boost::beast::error_code error, auto&&...) {
        result = error;
        done = true;
    });
    io.restart();
    while (!done && io.run_one() > 0) {
    }
    return result;
}

// Serves `upgrade`, an authorised WebSocket upgrade read from `stream`, as an event stream on the
// calling thread, until its client closes it or it is cut. `answering(status)` is called with the
// handshake's answer (101, or 400 / 426 for a request that is no valid upgrade) just before it is written.
void serve_event_stream(boost::asio::io_context& io, TlsStream stream, const HttpRequest& upgrade,
                        EventHub& hub, SocketCutter& cutter,
                        const std::function<void(int status)>& answering);

}  // namespace kestrova::sim
