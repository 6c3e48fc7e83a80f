/*
 * Gives tests two TLS clients for a server on loopback, a WebSocket stream and a keep-alive HTTPS
 * connection, both built on Beast's asynchronous calls. Setup runs on the caller's thread: `await`
 * turns one asynchronous operation into a blocking call, and `connect` uses it for TCP and then
 * TLS. After a successful upgrade the stream client hands its `io_context` to a thread of its own.
 * From then on callers reach the socket only by posting work to that context, and get frames,
 * pongs and the end of the stream back through state guarded by a mutex and a condition variable.
 * The HTTPS client has no thread, so its socket makes progress only while one of its calls is
 * running.
 */
#include "wire_clients.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrova::sim::harness {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Applied separately to TCP plus TLS, to the upgrade, and to each HTTP fetch.
constexpr auto kSetupTimeout = std::chrono::seconds(10);

// Runs `io` on this thread until the operation that `start` begins has completed; its error.
template <typename Start>
beast::error_code await(asio::io_context& io, Start&& start) {
    // Returned as it stands if the context runs out of work before the handler is called.
    beast::error_code result = asio::error::operation_aborted;
    bool done = false;
    // The handler refers to locals of this function, so it must complete before the loop below is
    // left.
    start([&result, &done](beast::error_code error, auto&&...) {
        result = error;
        done = true;
    });
    // A context that ran out of work stays stopped, and `run_one` would then return 0 at once.
    io.restart();
    while (!done && io.run_one() > 0) {
    }
    return result;
}

// TCP and TLS to 127.0.0.1:`port`, taking whatever certificate the simulator made.
beast::error_code connect(asio::io_context& io, TlsStream& stream, int port) {
    beast::tcp_stream& tcp_layer = beast::get_lowest_layer(stream);
    // One deadline for both steps: if TCP takes 4 s, the handshake has 6 s left.
    tcp_layer.expires_after(kSetupTimeout);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    if (const auto error = await(io, [&](auto done) { tcp_layer.async_connect(endpoint, done); })) {
        return error;
    }
    return await(io, [&](auto done) { stream.async_handshake(asio::ssl::stream_base::client, done); });
}

}  // namespace

class StreamClient::Impl {
  public:
    Impl(int port, const Options& options) {
        // An error here leaves `status` at 0 and starts no thread.
        if (connect(io, ws.next_layer(), port)) {
            return;
        }
        // The WebSocket layer keeps its own timeouts; the deadline set in `connect` would
        // otherwise still be running and cut the open stream.
        beast::get_lowest_layer(ws).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
        timeouts.handshake_timeout = kSetupTimeout;
        ws.set_option(timeouts);
        ws.set_option(websocket::stream_base::decorator([options](websocket::request_type& request) {
            if (options.authorization) {
                request.set(http::field::authorization, *options.authorization);
            }
            if (options.asks_for_wamp) {
                request.set(http::field::sec_websocket_protocol, "wamp");
            }
        }));
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const beast::error_code error =
            await(io, [&](auto done) { ws.async_handshake(response, host, "/", done); });
        if (error) {
            // Refused: `response` holds the answer. Otherwise there was none to read.
            status =
                error == websocket::error::upgrade_declined ? static_cast<int>(response.result_int()) : 0;
            return;
        }
        // Written before the thread starts and not changed afterwards, like `response`, so both
        // are read without the lock.
        status = 101;
        // Beast calls this from within a read, so pongs are noticed only because `read` keeps one
        // pending.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) {
                std::lock_guard guard(lock);
                ++pongs;
                changed.notify_all();
            }
        });
        // Must come before the thread starts: without a pending operation `run` would return
        // immediately.
        read();
        thread = std::thread([this] {
            io.restart();
            io.run();
        });
    }

    ~Impl() {
        if (thread.joinable()) {
            // Closing on the client's thread keeps the socket to one thread. The pending read then
            // fails and is not renewed, `run` is left without work, and the join returns.
            asio::post(io, [this] {
                beast::error_code ignored;
                beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(ws).socket().close(ignored);
            });
            thread.join();
        }
    }

    void read() {
        ws.async_read(buffer, [this](beast::error_code error, size_t) {
            {
                std::lock_guard guard(lock);
                if (error) {
                    // Only a completed close handshake counts as closed; any other error is a cut.
                    end = error == websocket::error::closed ? End::kClosed : End::kCut;
                } else {
                    received.push_back({beast::buffers_to_string(buffer.data()), !ws.got_text()});
                    // `async_read` appends to the buffer, so without this the next message would
                    // begin with this one.
                    buffer.consume(buffer.size());
                }
            }
            changed.notify_all();
            if (!error) {
                read();
            }
        });
    }

    // One write at a time, in the order asked; runs on the client's thread.
    void queue(bool ping, Message message) {
        // Posting confines `outgoing` and `writing` to the client's thread, which is why neither
        // needs the lock.
        asio::post(io, [this, ping, message = std::move(message)]() mutable {
            outgoing.push_back({ping, std::move(message)});
            pump();
        });
    }
    // Starts the front entry unless a write is in progress; each completion calls it again until
    // the queue is empty.
    void pump() {
        if (writing || outgoing.empty()) {
            return;
        }
        writing = true;
        const auto done = [this](beast::error_code, auto&&...) {
            writing = false;
            // Popped only now because the write reads straight from this entry's text. Entries
            // pushed meanwhile do not move it, as a deque keeps references valid on `push_back`. A
            // failed write is dropped too.
            outgoing.pop_front();
            pump();
        };
        if (outgoing.front().ping) {
            ws.async_ping({}, done);
        } else {
            // The stream remembers this setting, so it is set anew for each message.
            ws.binary(outgoing.front().message.binary);
            ws.async_write(asio::buffer(outgoing.front().message.text), done);
        }
    }

    struct Outgoing {
        bool ping = false;
        Message message;
    };

    // `io` and `tls` are declared before `ws`, which is built from them and must be destroyed
    // first.
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};  // verifies nothing
    websocket::stream<TlsStream> ws{io, tls};
    websocket::response_type response;
    int status = 0;
    beast::flat_buffer buffer;
    std::deque<Outgoing> outgoing;
    bool writing = false;
    std::thread thread;

    // Guards `received`, `end` and `pongs`; `changed` is notified after each change to them.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Message> received;
    End end = End::kOpen;
    long long pongs = 0;
};

StreamClient::StreamClient(int port, Options options) : _impl(std::make_unique<Impl>(port, options)) {}

StreamClient::~StreamClient() = default;

int StreamClient::status() const {
    return _impl->status;
}

// Field names match regardless of case. Without any answer the response is empty, so the result is
// absent.
std::optional<std::string> StreamClient::header(const std::string& name) const {
    const auto it = _impl->response.find(name);
    if (it == _impl->response.end()) {
        return std::nullopt;
    }
    return std::string(it->value());
}

std::optional<StreamClient::Message> StreamClient::next(std::chrono::milliseconds timeout) {
    std::unique_lock guard(_impl->lock);
    _impl->changed.wait_for(guard, timeout,
                            [this] { return !_impl->received.empty() || _impl->end != End::kOpen; });
    // The queue is checked rather than `end`, so frames that arrived before the end are still
    // handed out: after two frames and a close, two calls return frames and the third returns
    // nothing at once.
    if (_impl->received.empty()) {
        return std::nullopt;
    }
    Message message = std::move(_impl->received.front());
    _impl->received.pop_front();
    return message;
}

void StreamClient::send(std::string text, bool binary) {
    _impl->queue(false, {std::move(text), binary});
}

bool StreamClient::ping(std::chrono::milliseconds timeout) {
    long long before = 0;
    {
        std::lock_guard guard(_impl->lock);
        // Counted before the ping is queued; a quick pong could otherwise already be included and
        // the wait would miss it.
        before = _impl->pongs;
    }
    _impl->queue(true, {});
    std::unique_lock guard(_impl->lock);
    return _impl->changed.wait_for(guard, timeout, [&] { return _impl->pongs > before; });
}

void StreamClient::subscribe(const std::string& topic) {
    // For topic `a` this sends `[5, "a"]`. The topic is inserted unescaped, so it must be valid
    // inside a JSON string as it is.
    send(R"([5, ")" + topic + R"("])");
    ping();
}

void StreamClient::unsubscribe(const std::string& topic) {
    send(R"([6, ")" + topic + R"("])");
    ping();
}

// A client whose setup failed also reports kOpen, after the full timeout, since only the read loop
// sets `end`.
StreamClient::End StreamClient::wait_end(std::chrono::milliseconds timeout) {
    std::unique_lock guard(_impl->lock);
    _impl->changed.wait_for(guard, timeout, [this] { return _impl->end != End::kOpen; });
    return _impl->end;
}

class HttpsConnection::Impl {
  public:
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    TlsStream stream{io, tls};
    // Kept between requests because a read may take in bytes beyond the current response.
    beast::flat_buffer buffer;
    bool connected = false;
};

HttpsConnection::HttpsConnection(int port) : _impl(std::make_unique<Impl>()) {
    _impl->connected = !connect(_impl->io, _impl->stream, port);
}

HttpsConnection::~HttpsConnection() = default;

HttpsConnection::Response HttpsConnection::fetch(const std::string& path,
                                                 const std::map<std::string, std::string>& headers) {
    if (!_impl->connected) {
        return {};
    }
    http::request<http::empty_body> request{http::verb::get, path, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    request.keep_alive(true);
    // Replaces the previous deadline; writing the request and reading the answer share these 10 s.
    beast::get_lowest_layer(_impl->stream).expires_after(kSetupTimeout);
    if (await(_impl->io, [&](auto done) { http::async_write(_impl->stream, request, done); })) {
        return {};
    }
    http::response<http::string_body> response;
    if (await(_impl->io,
              [&](auto done) { http::async_read(_impl->stream, _impl->buffer, response, done); })) {
        return {};
    }
    return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
            response.body()};
}

bool HttpsConnection::wait_closed(std::chrono::milliseconds timeout) {
    beast::get_lowest_layer(_impl->stream).expires_after(timeout);
    std::array<char, 64> bytes{};
    // Reading is how a close shows itself: it completes with an error. Arriving data completes
    // without one and gives false.
    const beast::error_code error =
        await(_impl->io, [&](auto done) { _impl->stream.async_read_some(asio::buffer(bytes), done); });
    // A timeout means the server kept the connection open, but Beast closes the socket when it
    // expires, so no further request can use it.
    return error && error != beast::error::timeout;
}

}  // namespace kestrova::sim::harness
