#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "certificates.h"

namespace kestrova::testing {

// A real HTTPS server on 127.0.0.1 with a certificate made for the test. Register handlers on
// `server()`, then `start()`; it stops and joins at destruction.
class HttpsTestServer {
  public:
    // A self-signed certificate.
    HttpsTestServer();
    // The given certificate (for example one signed by a test authority).
    explicit HttpsTestServer(const tls::Identity& identity);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    httplib::SSLServer& server() { return _server; }
    // Binds a free port and serves on a thread of its own; returns once it accepts connections.
    void start();
    void stop();
    int port() const { return _port; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(_port); }
    // From a handler: closes the connection `request` came on, unanswered, as a server whose keep-alive
    // time ran out just as the request came.
    static void close_unanswered(const httplib::Request& request);

  private:
    httplib::SSLServer _server;
    std::thread _thread;
    int _port = 0;
};

}  // namespace kestrova::testing
