// The event stream: one WebSocket, served on its connection's thread.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <string_view>

#include "beast_connection.h"

namespace kestrova::sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// Whether the upgrade asks for `protocol` among its Sec-WebSocket-Protocol values.
bool asks_for_protocol(const HttpRequest& upgrade, std::string_view protocol) {
    const auto [first, last] = upgrade.equal_range(http::field::sec_websocket_protocol);
    for (auto field = first; field != last; ++field) {
        std::string_view list(field->value().data(), field->value().size());
        while (!list.empty()) {
            const size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
                item.remove_prefix(1);
            }
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
                item.remove_suffix(1);
            }
            if (item == protocol) {
                return true;
            }
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return false;
}

// One open stream. Everything but `send` and `cut` runs on the connection's thread, inside its
// io_context; the hub's calls only post work there or shut the socket down.
class EventStream final : public StreamSink, public std::enable_shared_from_this<EventStream> {
  public:
    EventStream(asio::io_context& io, TlsStream stream, EventHub& hub, SocketCutter& cutter)
        : _io(io), _ws(std::move(stream)), _timer(io), _hub(hub), _cutter(cutter) {}
    // The socket closes with `_ws`, after this body: its number must not be cut any more.
    ~EventStream() override { _cutter.forget(); }

    void send(StreamFrame frame) override {
        asio::post(_io, [this, frame = std::move(frame)]() mutable {
            if (!_ended) {
                _queue.push_back(std::move(frame));
                _pump();
            }
        });
    }
    void cut() override { _cutter.cut(); }

    void run(const HttpRequest& upgrade, const std::function<void(int)>& answering) {
        // No idle timeout: the client's stream is silent for as long as nothing changes. The tcp_stream's
        // own expiry stays off while the WebSocket's timeouts apply.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(10);
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        _ws.set_option(timeouts);
        const bool wamp = asks_for_protocol(upgrade, "wamp");
        // The decorator sees the handshake's answer (101, or 400 / 426 for a request it cannot take) just
        // before it is written: the request log has it by the time the client reads it.
        _ws.set_option(
            websocket::stream_base::decorator([wamp, &answering](websocket::response_type& response) {
                response.set(http::field::server, "client-sim");
                const bool switching = response.result() == http::status::switching_protocols;
                if (wamp && switching) {
                    response.set(http::field::sec_websocket_protocol, "wamp");
                }
                answering(static_cast<int>(response.result_int()));
            }));
        _ws.read_message_max(1 << 20);
        beast::get_lowest_layer(_ws).expires_never();
        const beast::error_code error = await(_io, [&](auto done) { _ws.async_accept(upgrade, done); });
        if (error) {
            return;
        }
        _id = _hub.open(shared_from_this());
        _read();
        _io.restart();
        _io.run();
        _end();
    }

  private:
    void _read() {
        _ws.async_read(_buffer, [this](beast::error_code error, size_t) {
            if (error) {
                _end();
                return;
            }
            // Binary frames carry nothing the client's stream understands.
            if (_ws.got_text()) {
                _hub.receive(
                    _id, std::string_view(static_cast<const char*>(_buffer.data().data()), _buffer.size()));
            }
            _buffer.consume(_buffer.size());
            _read();
        });
    }

    // Writes the oldest queued frame once it is due; one write at a time, in order.
    void _pump() {
        if (_ended || _writing || _waiting || _queue.empty()) {
            return;
        }
        const StreamFrame& next = _queue.front();
        if (next.due > Clock::now()) {
            _waiting = true;
            _timer.expires_at(next.due);
            _timer.async_wait([this](beast::error_code error) {
                _waiting = false;
                if (!error) {
                    _pump();
                }
            });
            return;
        }
        _writing = true;
        _ws.binary(next.binary);
        _ws.async_write(asio::buffer(*next.payload), [this](beast::error_code error, size_t) {
            _writing = false;
            if (error) {
                _end();
                return;
            }
            const StreamFrame done = std::move(_queue.front());
            _queue.pop_front();
            _hub.written(_id, done, Clock::now());
            _pump();
        });
    }

    // The stream is over (closed by its client, cut, or failed): nothing more is queued, and what is
    // pending ends so that the io_context runs out of work.
    void _end() {
        if (_ended) {
            return;
        }
        _ended = true;
        _hub.close(_id);
        _timer.cancel();
        _cutter.forget();
        beast::error_code ignored;
        beast::get_lowest_layer(_ws).socket().close(ignored);
    }

    asio::io_context& _io;
    websocket::stream<TlsStream> _ws;
    asio::steady_timer _timer;
    EventHub& _hub;
    SocketCutter& _cutter;
    beast::flat_buffer _buffer;
    std::deque<StreamFrame> _queue;
    long long _id = 0;
    bool _writing = false;
    bool _waiting = false;
    bool _ended = false;
};

}  // namespace

void serve_event_stream(asio::io_context& io, TlsStream stream, const HttpRequest& upgrade, EventHub& hub,
                        SocketCutter& cutter, const std::function<void(int)>& answering) {
    const auto event_stream = std::make_shared<EventStream>(io, std::move(stream), hub, cutter);
    event_stream->run(upgrade, answering);
}

}  // namespace kestrova::sim
