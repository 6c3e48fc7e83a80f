/*
 * Serves HTTP over TLS on a loopback port and hands each request it reads to LcuRoutes, which
 * decides the answer. An accepted socket leaves the accepting io_context as a bare descriptor:
 * _launch gives it a thread, _serve wraps it in TLS, _converse loops over its requests, and
 * _finish leaves the ended thread to be joined. _lock guards the connection table, the ended
 * threads and the stopping flag, while the port and the idle timeout are atomics. Other threads
 * end a connection through its SocketCutter, which makes its blocked reads and writes fail. start
 * comes first, move_to needs the accepting thread running, and stop is final.
 */
#include "lcu_server.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "beast_connection.h"
#include "certificates.h"
#include "lcu_routes.h"

namespace kestrova::sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Bounds a peer that connects but does not complete TLS; without it such a peer would hold its
// thread until it is cut.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// The companion keeps one connection for its requests; one left idle this long is closed, unless the
// control interface sets another time.
constexpr auto kIdleTimeout = std::chrono::seconds(3);
// A client that stops reading its answer.
constexpr auto kWriteTimeout = std::chrono::seconds(30);

// Copies nothing: the result points into `text`'s characters and is valid only as long as they
// are.
std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

// The request target's path, percent-decoded, without its query.
std::string decode_path(std::string_view target) {
    // With no '?' in the target, find gives npos and substr keeps it whole. The cut comes before
    // decoding, so an encoded question mark (%3F) stays part of the path.
    target = target.substr(0, target.find('?'));
    // The value of a hex digit in either case, or -1 for any other character, which the loop below
    // uses to recognise a malformed escape.
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string path;
    for (size_t i = 0; i < target.size(); ++i) {
        // Both digits must lie inside the target. "%2F" becomes 2 * 16 + 15 = 47, a slash; "%zz"
        // or a '%' near the end is not an escape and is copied as it stands.
        if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 && hex(target[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2])));
            // Skips the two digits; the loop's own increment skips the '%'.
            i += 2;
        } else {
            path.push_back(target[i]);
        }
    }
    return path;
}

// Copies what the routes need out of Beast's request. A header sent twice gives two entries.
// `connection` stays unset here, and _converse fills it in.
LcuRequest describe(const HttpRequest& request, Clock::time_point arrived) {
    LcuRequest described;
    described.method = std::string(view(request.method_string()));
    described.path = decode_path(view(request.target()));
    for (const auto& field : request) {
        described.headers.emplace_back(std::string(view(field.name_string())),
                                       std::string(view(field.value())));
    }
    described.arrived = arrived;
    return described;
}

// HTTP gives these statuses no body. Bytes sent after one of them would be read by the client as
// the start of the next answer on a kept connection.
bool has_no_body(int status) {
    return status / 100 == 1 || status == 204 || status == 304;
}

// Writes `reply` as the answer to `request`; whether the connection stays open for the next request.
bool write_reply(asio::io_context& io, TlsStream& stream, const HttpRequest& request, const LcuReply& reply) {
    http::response<http::string_body> response;
    response.version(request.version());
    response.result(static_cast<unsigned>(reply.status));
    // Follows the client's wish, which depends on the HTTP version and its Connection header, so
    // the version is set first.
    response.keep_alive(request.keep_alive());
    if (reply.asks_for_credentials) {
        response.set(http::field::www_authenticate, R"(Basic realm="LeagueClient")");
    }
    if (!has_no_body(reply.status)) {
        // An empty body gets no Content-Type but still a Content-Length of 0, so that the client
        // does not wait for more.
        if (!reply.body.empty()) {
            response.set(http::field::content_type, reply.content_type);
        }
        response.body() = reply.body;
        response.content_length(reply.body.size());
    }
    // Replaces the expires_never that _converse set before the answer was decided, and covers all
    // the writes below.
    beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
    const bool head = request.method() == http::verb::head;
    if (!reply.truncated && !head) {
        // await yields an error when the write failed; the connection goes on only if the write
        // succeeded and keep-alive was agreed.
        return !await(io, [&](auto done) { http::async_write(stream, response, done); }) &&
               response.keep_alive();
    }
    // Sends the headers alone. HEAD stops there, its Content-Length still naming the full body; a
    // truncated answer goes on to write part of the body itself.
    http::response_serializer<http::string_body> serializer(response);
    if (await(io, [&](auto done) { http::async_write_header(stream, serializer, done); })) {
        return false;
    }
    if (!reply.truncated) {
        return response.keep_alive();
    }
    // The truncate fault: half of the body the headers promised, then the connection closes.
    await(io, [&](auto done) {
        // A body of 101 bytes is announced as 101 and cut after 50. The result of the write does
        // not matter, since returning false ends the connection either way.
        asio::async_write(stream, asio::buffer(reply.body.data(), reply.body.size() / 2), done);
    });
    return false;
}

// One accepted connection: its own io_context, and its socket number for cutting it from other threads.
struct Connection {
    asio::io_context io;
    SocketCutter cutter;
    // For the request log.
    RequestLog::Connection facts;
};

}  // namespace

// Owns the accepting thread and the connection threads. The acceptor and the retry timer are built
// on _accept_io, so they must stay declared after it: members are constructed in order and
// destroyed in reverse.
class LcuServer::Impl {
  public:
    Impl(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log, EventHub& hub,
         Portraits& portraits)
        : _routes(simulator, faults, credentials, log, hub, portraits),
          _hub(hub),
          _identity(tls::make_self_signed()) {}
    // Does nothing after an explicit stop. Otherwise it joins the threads while the members they
    // use still exist.
    ~Impl() { stop(); }

    int start(int port);
    int move_to(int port);
    int port() const { return _port.load(); }
    void set_idle_timeout(std::chrono::milliseconds timeout) { _idle_timeout_ms = timeout.count(); }
    void stop();

  private:
    // `thread` is empty once stop has taken it for joining, and _finish checks for that.
    struct Entry {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };

    // Opens, binds and starts listening on 127.0.0.1:`port`; the port bound.
    static int _listen(tcp::acceptor& acceptor, int port);
    void _accept();
    void _launch(int fd);
    void _serve(Connection& connection, int fd);
    void _converse(Connection& connection, TlsStream& stream);
    void _finish(long long id);

    LcuRoutes _routes;
    EventHub& _hub;
    tls::Identity _identity;
    asio::ssl::context _tls{asio::ssl::context::tls_server};
    asio::io_context _accept_io{1};
    tcp::acceptor _acceptor{_accept_io};
    asio::steady_timer _retry{_accept_io};
    std::thread _accept_thread;
    std::atomic<int> _port{0};
    // Atomic because it is set from outside while connection threads read it before each wait,
    // without taking _lock.
    std::atomic<long long> _idle_timeout_ms{std::chrono::milliseconds(kIdleTimeout).count()};

    std::mutex _lock;
    bool _stopping = false;
    long long _next_id = 1;
    std::map<long long, Entry> _connections;
    std::vector<std::thread> _ended;  // threads whose connection is over, to be joined
};

int LcuServer::Impl::start(int port) {
    SSL_CTX* context = _tls.native_handle();
    // The context is configured before the first accept, because every connection thread builds
    // its TLS stream from this one context.
    if (SSL_CTX_use_certificate(context, _identity.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, _identity.key.get()) != 1 ||
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        throw std::runtime_error("the HTTPS server cannot use its certificate");
    }
    _port = _listen(_acceptor, port);
    // Queued before the thread starts: run() returns at once when the io_context has no work, and
    // accepting would end there.
    _accept();
    _accept_thread = std::thread([this] { _accept_io.run(); });
    return _port;
}

int LcuServer::Impl::_listen(tcp::acceptor& acceptor, int port) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    beast::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Lets the port be bound again while closed connections from an earlier run still linger
        // on it in the kernel.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    // Each step above runs only if the one before succeeded, so this one test covers open, option,
    // bind and listen.
    if (error) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // Asks the socket rather than returning `port`, since for port 0 the system has picked the
    // number.
    return acceptor.local_endpoint().port();
}

// Waits for work done on the accepting thread, so it must not be called from that thread, nor
// before start.
int LcuServer::Impl::move_to(int port) {
    {
        std::lock_guard lock(_lock);
        if (_stopping) {
            throw std::runtime_error("the HTTPS server is stopping");
        }
    }
    // Bound here first, so that a port that cannot be had leaves the old one serving.
    tcp::acceptor next(_accept_io);
    const int bound = _listen(next, port);
    // The acceptor belongs to the accepting thread: it is swapped there, between two accepts.
    std::promise<void> swapped;
    // The handler uses this function's locals by reference; the wait below keeps them alive until
    // it has run.
    asio::post(_accept_io, [&] {
        beast::error_code ignored;
        _acceptor.close(ignored);  // the accept under way ends with operation_aborted
        _acceptor = std::move(next);
        _accept();
        swapped.set_value();
    });
    swapped.get_future().wait();
    _port = bound;
    // The old client is gone, and every connection to it with it: idle ones, streams, and answers
    // still to be written.
    std::lock_guard lock(_lock);
    // Cutting only makes each connection's I/O fail. The threads then end by themselves and
    // _finish removes their entries, which needs _lock and so cannot disturb this loop.
    for (auto& [id, entry] : _connections) {
        entry.connection->cutter.cut();
    }
    return bound;
}

void LcuServer::Impl::stop() {
    {
        std::lock_guard lock(_lock);
        // Later calls return at once, without waiting for the threads a first call may still be
        // joining.
        if (_stopping) {
            return;
        }
        _stopping = true;
    }
    // The accepting thread is joined before the connections are collected, so _launch can add no
    // connection after the loop below.
    _accept_io.stop();
    if (_accept_thread.joinable()) {
        _accept_thread.join();
    }
    beast::error_code ignored;
    _acceptor.close(ignored);
    // An answer that waits for a stream to write lets go now.
    _hub.shut_down();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_lock);
        for (auto& [id, entry] : _connections) {
            entry.connection->cutter.cut();
            // Moving the thread out leaves the entry's thread not joinable, so _finish will not
            // put it into _ended as well.
            threads.push_back(std::move(entry.thread));
        }
        for (std::thread& thread : _ended) {
            threads.push_back(std::move(thread));
        }
        _ended.clear();
    }
    // Joined without _lock, because each thread takes it in _finish before it ends; holding it
    // here would deadlock.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Accepts one connection and arms itself again from the handler, so one accept is pending at a
// time in normal running.
void LcuServer::Impl::_accept() {
    _acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        // move_to has closed this acceptor and already started accepting on its successor. Calling
        // _accept here too would leave two accepts running side by side.
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            // Out of file descriptors, say: try again in a moment rather than spin.
            _retry.expires_after(std::chrono::milliseconds(50));
            _retry.async_wait([this](beast::error_code timer_error) {
                if (!timer_error) {
                    _accept();
                }
            });
            return;
        }
        // The connection's thread takes the socket over into its own io_context.
        beast::error_code release_error;
        // Detaches the descriptor from _accept_io; from here on it has to be closed by whoever
        // holds the number.
        const int fd = socket.release(release_error);
        if (!release_error) {
            _launch(fd);
        }
        _accept();
    });
}

void LcuServer::Impl::_launch(int fd) {
    std::lock_guard lock(_lock);
    // A thread cannot join itself, so ended ones wait here for the next connection or for stop.
    // Joining under _lock is fine: they entered _ended while _finish held the lock, and need it no
    // more.
    for (std::thread& thread : _ended) {
        thread.join();  // they are past their last use of anything here
    }
    _ended.clear();
    if (_stopping) {
        ::close(fd);
        return;
    }
    // Doubles as the connection's number in the request log, counting from 1 and not reused after
    // a move to another port.
    const long long id = _next_id++;
    auto connection = std::make_shared<Connection>();
    // Set before the thread starts, so that the connection can be cut from the moment it is in the
    // table.
    connection->cutter.set(fd);
    connection->facts.number = id;
    Entry& entry = _connections[id];
    entry.connection = connection;
    // The thread may finish at once, but _finish waits for _lock until this assignment is done and
    // so finds the thread in its entry. The captured pointer keeps the Connection alive while it
    // is being served.
    entry.thread = std::thread([this, id, connection, fd] {
        _serve(*connection, fd);
        _finish(id);
    });
}

void LcuServer::Impl::_finish(long long id) {
    std::lock_guard lock(_lock);
    const auto it = _connections.find(id);
    if (it == _connections.end()) {
        return;
    }
    if (it->second.thread.joinable()) {
        _ended.push_back(std::move(it->second.thread));
    }
    _connections.erase(it);
}

void LcuServer::Impl::_serve(Connection& connection, int fd) {
    tcp::socket socket(connection.io);
    beast::error_code error;
    socket.assign(tcp::v4(), fd, error);
    if (error) {
        // Forgotten before closing: the system may give the number to a new socket right away, and
        // a late cut would then hit that one.
        connection.cutter.forget();
        ::close(fd);
        return;
    }
    // Small writes go out at once instead of being held back to be merged; a failure to set this
    // is ignored.
    socket.set_option(tcp::no_delay(true), error);
    TlsStream stream(std::move(socket), _tls);
    _converse(connection, stream);
    // The socket closes with `stream`, right after.
    connection.cutter.forget();
}

void LcuServer::Impl::_converse(Connection& connection, TlsStream& stream) {
    asio::io_context& io = connection.io;
    beast::tcp_stream& tcp = beast::get_lowest_layer(stream);
    tcp.expires_after(kHandshakeTimeout);
    if (await(io, [&](auto done) { stream.async_handshake(asio::ssl::stream_base::server, done); })) {
        return;
    }
    connection.facts.secured = Clock::now();
    // Lives across requests, because a read may take in the first bytes of the next request, and
    // those must be there for the next parser.
    beast::flat_buffer buffer;
    while (true) {
        // A Beast parser handles a single message, so each request gets a new one.
        http::request_parser<http::string_body> parser;
        // A request over 64 KiB of headers or 1 MiB of body fails the read and closes the
        // connection without an answer.
        parser.header_limit(64 * 1024);
        parser.body_limit(1024 * 1024);
        // One deadline for both the wait and the arrival of the whole request. It is loaded anew
        // each time, so a changed timeout applies from the next request.
        tcp.expires_after(std::chrono::milliseconds(_idle_timeout_ms.load()));
        if (await(io, [&](auto done) { http::async_read(stream, buffer, parser, done); })) {
            return;  // closed, cut, idle too long, or not HTTP
        }
        // Before anything that may wait: benchmarks read the time the request reached the client.
        const Clock::time_point arrived = Clock::now();
        // Deciding the answer may take longer than the idle time, and an event stream is handed
        // over without this deadline.
        tcp.expires_never();
        // Refers into `parser`, which must therefore outlive the write of the reply.
        const HttpRequest& request = parser.get();
        LcuRequest described = describe(request, arrived);
        described.connection = connection.facts;
        LcuReply reply;
        // The path is already without its query, so "/?x=1" counts as "/". An upgrade request for
        // another path is answered like a plain request.
        if (beast::websocket::is_upgrade(request) && described.path == "/") {
            LcuRoutes::Upgrade upgrade = _routes.upgrade(described);
            if (!upgrade.refusal) {
                // The stream is moved away and serves events until it ends, so nothing here may
                // use it afterwards. The callback files the handshake's status under the log entry
                // that upgrade made.
                serve_event_stream(io, std::move(stream), request, _hub, connection.cutter,
                                   [&](int status) { _routes.upgraded(upgrade.log_id, status); });
                return;
            }
            // A refused upgrade is an ordinary answer, and the connection can carry further
            // requests.
            reply = std::move(*upgrade.refusal);
        } else {
            reply = _routes.answer(described);
        }
        if (!write_reply(io, stream, request, reply)) {
            return;
        }
    }
}

LcuServer::LcuServer(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log,
                     EventHub& hub, Portraits& portraits)
    : _impl(std::make_unique<Impl>(simulator, faults, credentials, log, hub, portraits)) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it; ~Impl then stops the
// server.
LcuServer::~LcuServer() = default;

int LcuServer::start(int port) {
    return _impl->start(port);
}

int LcuServer::move_to(int port) {
    return _impl->move_to(port);
}

int LcuServer::port() const {
    return _impl->port();
}

void LcuServer::set_idle_timeout(std::chrono::milliseconds timeout) {
    _impl->set_idle_timeout(timeout);
}

void LcuServer::stop() {
    _impl->stop();
}

}  // namespace kestrova::sim
