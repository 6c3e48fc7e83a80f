#include "lcu/transfer_loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lcu/curl_handle.h"
#include "lcu/spare_connections.h"
#include "lcu/web_socket.h"

namespace kestrova {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    HttpOptions options;
    char error[CURL_ERROR_SIZE] = {};
    std::string body;
    TransferLoop::Done done;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
    }
};

using Finished = std::pair<std::unique_ptr<Transfer>, HttpReply>;

// A WebSocket: its handshake is a transfer that stays in the multi handle once done, since libcurl
// closes a connect-only connection whose handle leaves it.
struct Socket {
    std::unique_ptr<Transfer> transfer;
    TransferLoop::SocketHandlers handlers;
    bool open = false;
    // Ended (its connection already closed); removed when its report is handed out.
    bool ended = false;
    // A send failed: the socket ends at the next look.
    bool broken = false;
    curl_socket_t fd = CURL_SOCKET_BAD;
    detail::MessageJoiner joiner;
};

// What happened to a socket, reported once everything of a turn is collected.
struct SocketReport {
    enum class Kind { kOpened, kMessage, kEnded };
    TransferLoop::SocketId socket = 0;
    Kind kind = Kind::kMessage;
    std::string text;
};

}  // namespace

struct TransferLoop::Impl {
    CURLM* const multi;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;
    // Handles of finished exchanges, kept for the next request with the same options: each keeps the TLS
    // sessions it made, so that its next new connection resumes one.
    std::vector<std::unique_ptr<Transfer>> idle;

    std::unique_ptr<Transfer> take_idle(const HttpOptions& options) {
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if ((*it)->options == options) {
                std::unique_ptr<Transfer> transfer = std::move(*it);
                idle.erase(it);
                return transfer;
            }
        }
        return nullptr;
    }
    void keep(std::unique_ptr<Transfer> transfer) {
        constexpr size_t kMostIdle = 4;
        transfer->done = nullptr;
        idle.push_back(std::move(transfer));
        if (idle.size() > kMostIdle) {
            idle.erase(idle.begin());
        }
    }

    std::map<TransferLoop::SocketId, std::unique_ptr<Socket>> sockets;
    TransferLoop::SocketId last_socket = 0;
    std::vector<SocketReport> socket_reports;

    detail::SpareConnections spares;

    explicit Impl(CURLM* m) : multi(m), spares(m) {}

    void drive() {
        int running = 0;
        curl_multi_perform(multi, &running);
    }
    void remove(Transfer& transfer) { curl_multi_remove_handle(multi, transfer.curl); }

    // Ends a socket for good: its connection closes now, its report goes out with the turn's others.
    void end_socket(TransferLoop::SocketId id, Socket& socket, std::string why) {
        if (socket.ended) {
            return;
        }
        socket.ended = true;
        socket.open = false;
        remove(*socket.transfer);
        socket_reports.push_back({id, SocketReport::Kind::kEnded, std::move(why)});
    }
    // A socket's handshake ended: open, or ended with the reason.
    bool handshake_done(CURL* curl, CURLcode code) {
        for (auto& [id, socket] : sockets) {
            if (socket->transfer->curl != curl || socket->open || socket->ended) {
                continue;
            }
            if (code != CURLE_OK) {
                const Transfer& t = *socket->transfer;
                end_socket(id, *socket, t.error[0] != '\0' ? std::string(t.error) : curl_easy_strerror(code));
                return true;
            }
            curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket->fd);
            socket->open = true;
            socket_reports.push_back({id, SocketReport::Kind::kOpened, {}});
            read(id, *socket);  // what came with the handshake's answer waits for no wake-up
            return true;
        }
        return false;
    }
    // Takes what has arrived on an open socket.
    void read(TransferLoop::SocketId id, Socket& socket) {
        if (!socket.open) {
            return;
        }
        if (socket.broken) {
            end_socket(id, socket, "a message could not be sent");
            return;
        }
        detail::SocketRead got = detail::read_socket(socket.transfer->curl, socket.joiner);
        for (std::string& message : got.messages) {
            socket_reports.push_back({id, SocketReport::Kind::kMessage, std::move(message)});
        }
        if (got.ended) {
            end_socket(id, socket, std::move(*got.ended));
        }
    }
    // The sockets to wait on beside libcurl's own.
    std::vector<curl_waitfd> open_sockets() const {
        std::vector<curl_waitfd> waits;
        for (const auto& [id, socket] : sockets) {
            if (socket->open && socket->fd != CURL_SOCKET_BAD) {
                waits.push_back({socket->fd, CURL_WAIT_POLLIN, 0});
            }
        }
        for (const curl_waitfd& wait : spares.waits()) {
            waits.push_back(wait);
        }
        return waits;
    }
    // Hands out the turn's socket reports. A report whose socket was closed in the meantime (by an
    // earlier handler, say) is dropped.
    void report_sockets() {
        std::vector<SocketReport> reports = std::exchange(socket_reports, {});
        for (SocketReport& report : reports) {
            const auto found = sockets.find(report.socket);
            if (found == sockets.end()) {
                continue;
            }
            TransferLoop::SocketHandlers& handlers = found->second->handlers;
            switch (report.kind) {
                case SocketReport::Kind::kOpened:
                    if (handlers.opened) {
                        handlers.opened();
                    }
                    break;
                case SocketReport::Kind::kMessage:
                    if (handlers.message) {
                        handlers.message(std::move(report.text));
                    }
                    break;
                case SocketReport::Kind::kEnded: {
                    const std::function<void(std::string)> ended = std::move(handlers.ended);
                    sockets.erase(found);
                    if (ended) {
                        ended(std::move(report.text));
                    }
                    break;
                }
            }
        }
    }

    // The exchanges that have ended, taken out of the loop, with their replies. Their `done` is called
    // after all are collected: it may start new exchanges or abort the rest.
    std::vector<Finished> collect() {
        std::vector<Finished> finished;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const CURLcode code = message->data.result;
            const auto found = transfers.find(message->easy_handle);
            if (found == transfers.end()) {
                if (!handshake_done(message->easy_handle, code)) {
                    spares.connected(message->easy_handle, code);
                }
                continue;
            }
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            transfers.erase(found);
            remove(*transfer);
            HttpReply reply;
            if (code == CURLE_OK) {
                curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(transfer->body);
            } else {
                reply.error = transfer->error[0] != '\0' ? std::string(transfer->error)
                                                         : std::string(curl_easy_strerror(code));
            }
            finished.emplace_back(std::move(transfer), std::move(reply));
        }
        return finished;
    }
};

TransferLoop::TransferLoop()
    : _impl((detail::global_init_once(), std::make_unique<Impl>(curl_multi_init()))) {
    // Room for the connections of the few requests that can be under way at once, kept for reuse.
    curl_multi_setopt(_impl->multi, CURLMOPT_MAXCONNECTS, 8L);
}

TransferLoop::~TransferLoop() {
    abort_all();
    curl_multi_cleanup(_impl->multi);
}

void TransferLoop::start(HttpMethod method, const std::string& url, const HttpOptions& options, Done done) {
    std::unique_ptr<Transfer> transfer = _impl->take_idle(options);
    if (!transfer) {
        transfer = std::make_unique<Transfer>();
        transfer->curl = curl_easy_init();
        transfer->options = options;
        if (transfer->curl == nullptr || _impl->multi == nullptr) {
            HttpReply reply;
            reply.error = curl_easy_strerror(CURLE_FAILED_INIT);
            done(std::move(reply));
            return;
        }
    }
    transfer->done = std::move(done);
    CURL* c = transfer->curl;
    curl_slist* const old_headers = transfer->headers;
    transfer->headers = detail::prepare_handle(c, options, transfer->body, transfer->error);
    curl_slist_free_all(old_headers);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (method == HttpMethod::kPost) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_multi_add_handle(_impl->multi, c);
    _impl->transfers.emplace(c, std::move(transfer));
    _impl->drive();  // the request leaves now, not at the next `run`
}

void TransferLoop::run(std::chrono::milliseconds timeout) {
    // A `start` drives every exchange and may finish some (its own, or others under way): those are
    // handled now. Sleeping first would leave them waiting for the whole timeout, with nothing left on
    // the sockets to end it.
    std::vector<Finished> finished = _impl->collect();
    if (finished.empty() && _impl->socket_reports.empty() && !_impl->spares.has_reports()) {
        if (const auto stall = _impl->spares.next_stall()) {
            timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(
                                            *stall - std::chrono::steady_clock::now()));
        }
        const int timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
        std::vector<curl_waitfd> waits = _impl->open_sockets();
        curl_multi_poll(_impl->multi, waits.data(), static_cast<unsigned>(waits.size()), timeout_ms, nullptr);
        _impl->drive();
        finished = _impl->collect();
    }
    // Every open socket is read, not only those the wait named: a look costs one call that returns at
    // once, and no platform's way of naming them can make a message wait.
    for (auto& [id, socket] : _impl->sockets) {
        _impl->read(id, *socket);
    }
    _impl->spares.look_all(std::chrono::steady_clock::now());
    for (auto& [transfer, reply] : finished) {
        Done done = std::move(transfer->done);
        _impl->keep(std::move(transfer));
        done(std::move(reply));
    }
    _impl->report_sockets();
    _impl->spares.report();
}

void TransferLoop::wakeup() {
    curl_multi_wakeup(_impl->multi);
}

void TransferLoop::abort_all() {
    for (auto& [curl, transfer] : _impl->transfers) {
        _impl->remove(*transfer);
    }
    _impl->transfers.clear();
    while (!_impl->sockets.empty()) {
        close_socket(_impl->sockets.begin()->first);
    }
    _impl->socket_reports.clear();
    _impl->spares.close_all();
}

std::size_t TransferLoop::size() const {
    return _impl->transfers.size() + _impl->spares.busy();
}

TransferLoop::SocketId TransferLoop::open_socket(const std::string& url, const HttpOptions& options,
                                                 const std::string& protocol, SocketHandlers handlers) {
    const SocketId id = ++_impl->last_socket;
    auto socket = std::make_unique<Socket>();
    socket->handlers = std::move(handlers);
    socket->transfer = std::make_unique<Transfer>();
    Transfer& t = *socket->transfer;
    t.curl = curl_easy_init();
    _impl->sockets.emplace(id, std::move(socket));
    Socket& added = *_impl->sockets.at(id);
    if (t.curl == nullptr || _impl->multi == nullptr) {
        added.ended = true;
        _impl->socket_reports.push_back(
            {id, SocketReport::Kind::kEnded, curl_easy_strerror(CURLE_FAILED_INIT)});
        return id;
    }
    t.options = options;
    t.options.headers.push_back("Sec-WebSocket-Protocol: " + protocol);
    t.headers = detail::prepare_handle(t.curl, t.options, t.body, t.error);
    curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "wss");
    curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
    // The handshake, then the socket is ours: read and written with curl_ws_recv and curl_ws_send.
    curl_easy_setopt(t.curl, CURLOPT_CONNECT_ONLY, 2L);
    curl_multi_add_handle(_impl->multi, t.curl);
    _impl->drive();
    return id;
}

bool TransferLoop::send_text(SocketId socket, std::string_view text) {
    const auto found = _impl->sockets.find(socket);
    if (found == _impl->sockets.end() || !found->second->open || found->second->broken) {
        return false;
    }
    if (!detail::send_text(found->second->transfer->curl, text)) {
        found->second->broken = true;
        return false;
    }
    return true;
}

void TransferLoop::close_socket(SocketId socket) {
    const auto found = _impl->sockets.find(socket);
    if (found == _impl->sockets.end()) {
        return;
    }
    Socket& s = *found->second;
    if (s.open) {
        detail::send_close(s.transfer->curl);
    }
    if (!s.ended) {
        _impl->remove(*s.transfer);
    }
    _impl->sockets.erase(found);
}

TransferLoop::SpareId TransferLoop::open_spare(const std::string& url, const HttpOptions& options,
                                               std::function<void(std::string)> ended) {
    const SpareId id = _impl->spares.open(url, options, std::move(ended));
    _impl->drive();
    return id;
}

bool TransferLoop::start_on_spare(SpareId spare, HttpMethod method, const std::string& url, Done done,
                                  std::function<void()> unanswered) {
    return _impl->spares.start(spare, method == HttpMethod::kPost ? "POST" : "GET", url, std::move(done),
                               std::move(unanswered));
}

void TransferLoop::close_spare(SpareId spare) {
    _impl->spares.close(spare);
}

}  // namespace kestrova
