// Kept-alive connections to the client: reused while fresh, given up on before a server would close
// them, and a server's close at the moment of reuse costs nothing, however often it happens.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "https_test_server.h"
#include "lcu/http_session.h"
#include "lcu/transfer_loop.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

// A server that counts the connections it has served. With `close_on_reuse`, a second request on a
// connection is met by closing it unanswered, as by a server whose keep-alive limit ran out just as the
// request came.
class OneRequestServer {
  public:
    explicit OneRequestServer(bool close_on_reuse) {
        _server.server().Get(
            "/", [this, close_on_reuse](const httplib::Request& request, httplib::Response& response) {
                bool seen_before = false;
                {
                    std::lock_guard lock(_mutex);
                    seen_before = !_ports.insert(request.remote_port).second;
                }
                if (seen_before && close_on_reuse) {
                    HttpsTestServer::close_unanswered(request);
                    return;
                }
                response.set_content("ok", "text/plain");
            });
        _server.start();
    }
    std::string url() const { return _server.base_url() + "/"; }
    std::size_t connections() {
        std::lock_guard lock(_mutex);
        return _ports.size();
    }

  private:
    HttpsTestServer _server;
    std::mutex _mutex;
    std::set<int> _ports;
};

HttpOptions test_options() {
    HttpOptions options;
    options.verify_peer = false;  // the test server's own certificate
    options.use_proxy = false;
    return options;
}

// One GET by each of the two ways a request is made: a session of its own, or an exchange in a loop.
using Getter = std::function<HttpReply(const std::string& url)>;

struct Way {
    const char* name;
    std::function<Getter(const HttpOptions&)> make;
};

const Way kWays[] = {
    {"HttpSession",
     [](const HttpOptions& options) -> Getter {
         auto session = std::make_shared<HttpSession>(options);
         return [session](const std::string& url) { return session->get(url); };
     }},
    {"TransferLoop",
     [](const HttpOptions& options) -> Getter {
         auto loop = std::make_shared<TransferLoop>();
         return [loop, options](const std::string& url) {
             std::optional<HttpReply> reply;
             loop->start(HttpMethod::kGet, url, options, [&reply](HttpReply r) { reply = std::move(r); });
             while (!reply) {
                 loop->run(1s);
             }
             return *reply;
         };
     }},
};

// libcurl retries a request on a fresh connection when a reused one dies unanswered, but counts those
// retries per handle across requests: left to itself, every fifth such close would fail a request.
TEST(ConnectionReuse, ServerClosingEachConnectionAtItsReuseNeverFailsARequest) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        OneRequestServer server(/*close_on_reuse=*/true);
        const Getter get = way.make(test_options());
        for (int i = 0; i < 8; ++i) {
            const HttpReply reply = get(server.url());
            EXPECT_EQ(reply.status, 200) << "request " << i << ": " << reply.error;
        }
        EXPECT_EQ(server.connections(), 8u);
    }
}

// A connection idle beyond the limit is not used again; one just used is. libcurl counts idle time in
// whole seconds: a limit of 0 gives up on any connection idle for a second.
TEST(ConnectionReuse, ConnectionIdleBeyondTheLimitIsReplaced) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        OneRequestServer server(/*close_on_reuse=*/false);
        HttpOptions options = test_options();
        options.reuse_idle_limit_s = 0;
        const Getter get = way.make(options);
        EXPECT_EQ(get(server.url()).status, 200);
        EXPECT_EQ(get(server.url()).status, 200);
        EXPECT_EQ(server.connections(), 1u) << "reused while fresh";
        // The idle time itself is what is tested, on libcurl's own clock, which no test can set: a
        // longer wait changes nothing.
        std::this_thread::sleep_for(1100ms);
        EXPECT_EQ(get(server.url()).status, 200);
        EXPECT_EQ(server.connections(), 2u) << "replaced once idle";
    }
}

}  // namespace
}  // namespace kestrova
