#include "https_test_server.h"

#include <stdexcept>

namespace kestrova::testing {
namespace {

const tls::Identity& default_identity() {
    static const tls::Identity identity = tls::make_self_signed();
    return identity;
}

}  // namespace

HttpsTestServer::HttpsTestServer() : HttpsTestServer(default_identity()) {}

HttpsTestServer::HttpsTestServer(const tls::Identity& identity)
    : _server(identity.cert.get(), identity.key.get()) {
    // Without it, small replies wait for the peer's delayed ACK: about 40 ms a request.
    _server.set_tcp_nodelay(true);
    // A client keeps its connection for the whole session, as the League client allows.
    _server.set_keep_alive_max_count(1000000);
}

HttpsTestServer::~HttpsTestServer() {
    stop();
}

void HttpsTestServer::start() {
    if (!_server.is_valid()) {
        throw std::runtime_error("the test server's TLS context is invalid");
    }
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        throw std::runtime_error("the test server cannot bind a port");
    }
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running()) {
        std::this_thread::yield();  // stop() before the accept loop runs would be lost
    }
}

void HttpsTestServer::stop() {
    if (_thread.joinable()) {
        _server.stop();
        _thread.join();
    }
}

void HttpsTestServer::close_unanswered(const httplib::Request& request) {
    const int socket = SSL_get_fd(request.ssl);
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace kestrova::testing
