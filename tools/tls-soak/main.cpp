// A soak of the client link over TLS: kept-alive requests, one after another at an even pace, while an
// event stream (WebSocket) stays open beside them, all through Kestrova's own transfer loop, against a
// small TLS server of its own (OpenSSL, on 127.0.0.1, in this process) that offers every TLS version
// from 1.2 up. The release's libcurl talks through Schannel on Windows, so this is the way to see
// Windows' own TLS carry a long session of the program's kind. Exits 1 when any request or the stream
// failed, and says why:
//
//   tls-soak [REQUESTS [STREAM_SECONDS]]    (default 1000 requests over a stream of 120 s)
//
// The server sends an event every 100 ms, numbered; the stream must bring each in order.
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "certificates.h"
#include "lcu/transfer_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) {
    closesocket(s);
}
void shut_socket(Socket s) {
    shutdown(s, SD_BOTH);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) {
    close(s);
}
void shut_socket(Socket s) {
    shutdown(s, SHUT_RDWR);
}
#endif

constexpr milliseconds kEventInterval{100};
constexpr const char* kToken = "soak-token";

std::string base64(const unsigned char* data, size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<size_t>(length));
    return out;
}

// The value of header `name` (lower case) in a request's head, or nothing.
std::optional<std::string> header(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    size_t begin = at + 3 + name.size();
    const size_t end = head.find("\r\n", begin);
    while (begin < end && head[begin] == ' ') {
        ++begin;
    }
    return head.substr(begin, end - begin);
}

// One unmasked text frame, as a server sends it.
std::string text_frame(const std::string& text) {
    std::string frame(1, '\x81');
    if (text.size() < 126) {
        frame += static_cast<char>(text.size());
    } else {
        frame += '\x7e';
        frame += static_cast<char>(text.size() >> 8);
        frame += static_cast<char>(text.size() & 0xff);
    }
    return frame + text;
}

// The TLS server: answers every GET on a kept-alive connection with a small JSON body, and turns a
// WebSocket handshake into a stream of numbered events.
class SoakServer {
  public:
    SoakServer() : _identity(kestrova::tls::make_self_signed()) {
        _context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(_context, TLS1_2_VERSION);
        SSL_CTX_use_certificate(_context, _identity.cert.get());
        SSL_CTX_use_PrivateKey(_context, _identity.key.get());
        _listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (_listener == kNoSocket || bind(_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(_listener, 16) != 0 ||
            getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::fprintf(stderr, "tls-soak: the server cannot listen\n");
            std::exit(2);
        }
        _port = ntohs(address.sin_port);
        _acceptor = std::thread([this] { _accept(); });
    }
    ~SoakServer() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
            for (Socket s : _open) {
                shut_socket(s);
            }
        }
        _wake.notify_all();
        // accept() returns for this connection, and then sees the stop.
        const Socket poke = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(_port));
        connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        _acceptor.join();
        close_socket(poke);
        close_socket(_listener);
        for (std::thread& t : _connections) {
            t.join();
        }
        SSL_CTX_free(_context);
    }

    int port() const { return _port; }

    // The connections that carried requests, and every TLS version negotiated.
    size_t request_connections() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _request_connections;
    }
    std::set<std::string> tls_versions() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _versions;
    }

  private:
    void _accept() {
        while (true) {
            const Socket s = accept(_listener, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) {
                if (s != kNoSocket) {
                    close_socket(s);
                }
                return;
            }
            if (s == kNoSocket) {
                continue;
            }
            _open.insert(s);
            _connections.emplace_back([this, s] { _serve(s); });
        }
    }

    void _serve(Socket s) {
        SSL* ssl = SSL_new(_context);
        SSL_set_fd(ssl, static_cast<int>(s));
        if (SSL_accept(ssl) == 1) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _versions.insert(SSL_get_version(ssl));
            }
            _exchange(ssl);
        }
        SSL_free(ssl);
        std::lock_guard<std::mutex> lock(_mutex);
        _open.erase(s);
        close_socket(s);
    }

    void _exchange(SSL* ssl) {
        std::string buffer;
        bool counted = false;
        long answered = 0;
        while (true) {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                char chunk[4096];
                const int got = SSL_read(ssl, chunk, sizeof(chunk));
                if (got <= 0) {
                    return;  // the client closed the connection, or the server stops
                }
                buffer.append(chunk, static_cast<size_t>(got));
            }
            const std::string head = buffer.substr(0, end + 2);
            buffer.erase(0, end + 4);
            if (const auto key = header(head, "sec-websocket-key")) {
                _stream(ssl, *key, header(head, "sec-websocket-protocol").value_or(""));
                return;
            }
            if (!counted) {
                counted = true;
                std::lock_guard<std::mutex> lock(_mutex);
                ++_request_connections;
            }
            const std::string body = "{\"answered\":" + std::to_string(++answered) + "}";
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) {
                return;
            }
        }
    }

    // The handshake's answer, then a numbered event every kEventInterval until the client goes.
    void _stream(SSL* ssl, const std::string& key, const std::string& protocol) {
        const std::string salted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
        std::string reply =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            base64(digest, sizeof(digest)) + "\r\n";
        if (!protocol.empty()) {
            reply += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
        }
        reply += "\r\n";
        if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) {
            return;
        }
        Clock::time_point next = Clock::now();
        for (long number = 1;; ++number) {
            {
                std::unique_lock<std::mutex> lock(_mutex);
                next += kEventInterval;
                if (_wake.wait_until(lock, next, [this] { return _stopping; })) {
                    return;
                }
            }
            const std::string frame =
                text_frame("[8,\"OnJsonApiEvent\",{\"event\":" + std::to_string(number) + "}]");
            if (SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) <= 0) {
                return;
            }
        }
    }

    kestrova::tls::Identity _identity;
    SSL_CTX* _context = nullptr;
    Socket _listener = kNoSocket;
    int _port = 0;
    std::thread _acceptor;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::set<Socket> _open;
    std::vector<std::thread> _connections;
    size_t _request_connections = 0;
    std::set<std::string> _versions;
};

// The event's number in "[8,"OnJsonApiEvent",{"event":N}]", or 0.
long event_number(const std::string& message) {
    const size_t at = message.find("\"event\":");
    return at == std::string::npos ? 0 : std::atol(message.c_str() + at + 8);
}

}  // namespace

int main(int argc, char** argv) {
    const long requests = argc > 1 ? std::atol(argv[1]) : 1000;
    const long stream_seconds = argc > 2 ? std::atol(argv[2]) : 120;
    if (requests < 1 || stream_seconds < 1) {
        std::fprintf(stderr, "usage: tls-soak [REQUESTS [STREAM_SECONDS]]\n");
        return 2;
    }
#ifdef _WIN32
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
#endif
    SoakServer server;
    const std::string origin = "127.0.0.1:" + std::to_string(server.port());

    // Set up as the connector sets up its session with the client.
    kestrova::HttpOptions options;
    options.verify_peer = false;
    options.use_proxy = false;
    options.user = "riot";
    options.password = kToken;
    options.headers = {"Accept: application/json"};

    std::vector<std::string> failures;
    kestrova::TransferLoop loop;
    bool stream_open = false;
    bool stream_ended = false;
    long events = 0;
    kestrova::TransferLoop::SocketHandlers handlers;
    handlers.opened = [&] { stream_open = true; };
    handlers.message = [&](std::string message) {
        const long number = event_number(message);
        if (number != events + 1) {
            failures.push_back("event " + std::to_string(number) + " came after event " +
                               std::to_string(events));
        }
        events = number;
    };
    handlers.ended = [&](std::string why) {
        stream_ended = true;
        failures.push_back("the stream ended: " + why);
    };
    const auto stream = loop.open_socket("wss://" + origin + "/", options, "wamp", handlers);

    // The requests, one after another, spread evenly over the stream's time.
    const Clock::time_point start = Clock::now();
    const auto stream_time = std::chrono::seconds(stream_seconds);
    const auto pace = std::chrono::duration_cast<milliseconds>(stream_time) / requests;
    long sent = 0, answered = 0;
    bool in_flight = false;
    while (!stream_ended && (answered < requests || Clock::now() - start < stream_time)) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point due = start + pace * sent;
        if (!in_flight && sent < requests && now >= due) {
            in_flight = true;
            ++sent;
            loop.start(kestrova::HttpMethod::kGet, "https://" + origin + "/lol-gameflow/v1/session", options,
                       [&](kestrova::HttpReply reply) {
                           in_flight = false;
                           ++answered;
                           if (reply.status != 200 || reply.body.find("\"answered\":") == std::string::npos) {
                               failures.push_back("request " + std::to_string(answered) + ": status " +
                                                  std::to_string(reply.status) + " " + reply.error);
                           }
                       });
        }
        Clock::time_point wake = start + stream_time;
        if (!in_flight && sent < requests) {
            wake = std::min(wake, start + pace * sent);
        }
        loop.run(std::max(milliseconds(0), std::chrono::ceil<milliseconds>(wake - Clock::now())));
        if (failures.size() > 20) {
            break;  // enough to say what went wrong
        }
    }
    const double open_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!stream_open) {
        failures.push_back("the stream never opened");
    }
    loop.close_socket(stream);
    // The server sends one every 100 ms: at least half of them must have come.
    const long expected = static_cast<long>(open_seconds * 1000 / kEventInterval.count()) / 2;
    if (events < expected) {
        failures.push_back("only " + std::to_string(events) + " events in " + std::to_string(open_seconds) +
                           " s");
    }

    std::string versions;
    for (const std::string& v : server.tls_versions()) {
        versions += (versions.empty() ? "" : ", ") + v;
    }
    std::printf(
        "tls-soak: %ld of %ld requests answered over %zu kept-alive connection(s); the stream open %.1f s "
        "with %ld events in order; TLS %s\n",
        answered, requests, server.request_connections(), open_seconds, events, versions.c_str());
    for (const std::string& failure : failures) {
        std::printf("tls-soak: FAILED %s\n", failure.c_str());
    }
    if (answered != requests && failures.empty()) {
        std::printf("tls-soak: FAILED only %ld of %ld requests answered\n", answered, requests);
        return 1;
    }
    return failures.empty() ? 0 : 1;
}
