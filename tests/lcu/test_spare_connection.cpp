// A spare connection: opened ahead of need, it carries an urgent exchange while the kept-alive connection
// is held by another, stays for the next, and reports its end, whatever way the server ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base64.h"
#include "https_test_server.h"
#include "lcu/transfer_loop.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

struct Seen {
    std::string method;
    std::string path;
    int port = 0;
    std::string authorization;
};

// Answers GET /hang only once released, POST /swap at once with 204, POST /once by closing the
// connection unanswered the first time, and POST /stall never before it is released.
class SpareServer {
  public:
    explicit SpareServer(time_t keep_alive_s = 5) {
        httplib::SSLServer& server = _server.server();
        server.set_keep_alive_timeout(keep_alive_s);
        server.Get("/hang", [this](const httplib::Request& request, httplib::Response& response) {
            _note(request);
            std::unique_lock lock(_mutex);
            _released.wait(lock, [this] { return _release; });
            response.set_content("{}", "application/json");
        });
        server.Post("/swap", [this](const httplib::Request& request, httplib::Response& response) {
            _note(request);
            response.status = 204;
        });
        server.Post("/once", [this](const httplib::Request& request, httplib::Response& response) {
            if (_note(request) == 1) {
                HttpsTestServer::close_unanswered(request);
                return;
            }
            response.set_content("{\"ok\":true}", "application/json");
        });
        server.Post("/stall", [this](const httplib::Request& request, httplib::Response&) {
            _note(request);
            std::unique_lock lock(_mutex);
            _released.wait(lock, [this] { return _release; });
        });
        _server.start();
    }
    ~SpareServer() { release(); }
    void release() {
        std::lock_guard lock(_mutex);
        _release = true;
        _released.notify_all();
    }
    std::string url(const std::string& path) const { return _server.base_url() + path; }
    std::vector<Seen> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

  private:
    // How many requests for this path came so far, this one included.
    std::size_t _note(const httplib::Request& request) {
        std::lock_guard lock(_mutex);
        _seen.push_back(
            {request.method, request.path, request.remote_port, request.get_header_value("Authorization")});
        std::size_t same = 0;
        for (const Seen& seen : _seen) {
            same += seen.path == request.path ? 1 : 0;
        }
        return same;
    }

    HttpsTestServer _server;
    std::mutex _mutex;
    std::condition_variable _released;
    bool _release = false;
    std::vector<Seen> _seen;
};

HttpOptions client_options() {
    HttpOptions options;
    options.verify_peer = false;  // the test server's own certificate
    options.use_proxy = false;
    options.user = "riot";
    options.password = "token-1";
    options.headers = {"Accept: application/json"};
    return options;
}

// Turns the loop until `done` holds; false when ten seconds pass first.
template <typename Condition>
bool turn_until(TransferLoop& loop, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        loop.run(50ms);
    }
    return true;
}

struct Fixture {
    SpareServer& server;
    TransferLoop loop;
    std::optional<std::string> ended;
    TransferLoop::SpareId spare = 0;

    explicit Fixture(SpareServer& s) : server(s) {
        spare = loop.open_spare(server.url("/"), client_options(), [this](std::string why) { ended = why; });
    }
    // Whether the server closed on the last request before answering it.
    bool unanswered = false;

    // Sends `path` on the spare as soon as it is open, and once more the usual way should it go
    // unanswered; its answer, once it came.
    std::optional<HttpReply> send(const std::string& path) {
        std::optional<HttpReply> reply;
        const auto answer = [&reply](HttpReply r) { reply = std::move(r); };
        const bool sent = turn_until(loop, [&] {
            return loop.start_on_spare(spare, HttpMethod::kPost, server.url(path), answer, [&, path] {
                unanswered = true;
                loop.start(HttpMethod::kPost, server.url(path), client_options(), answer);
            });
        });
        if (!sent || !turn_until(loop, [&] { return reply.has_value(); })) {
            return std::nullopt;
        }
        return reply;
    }
};

TEST(SpareConnection, CarriesExchangesWhileTheKeptAliveConnectionIsHeldAndStaysForTheNext) {
    SpareServer server;
    Fixture f(server);
    EXPECT_FALSE(f.loop.start_on_spare(
        f.spare, HttpMethod::kPost, server.url("/swap"), [](HttpReply) {}, [] {}))
        << "before its handshake";
    std::optional<HttpReply> held;
    f.loop.start(HttpMethod::kGet, server.url("/hang"), client_options(), [&](HttpReply r) { held = r; });
    ASSERT_TRUE(turn_until(f.loop, [&] { return server.seen().size() == 1; }))
        << "the read holds its connection";

    const std::optional<HttpReply> first = f.send("/swap");
    ASSERT_TRUE(first) << "no answer on the spare";
    EXPECT_EQ(first->status, 204) << first->error;
    bool busy_refused = false;
    std::optional<HttpReply> second;
    ASSERT_TRUE(f.loop.start_on_spare(
        f.spare, HttpMethod::kPost, server.url("/swap"), [&](HttpReply r) { second = r; }, [] {}))
        << "idle again after its answer";
    busy_refused = !f.loop.start_on_spare(
        f.spare, HttpMethod::kPost, server.url("/swap"), [](HttpReply) {}, [] {});
    ASSERT_TRUE(turn_until(f.loop, [&] { return second.has_value(); }));
    EXPECT_EQ(second->status, 204);
    EXPECT_TRUE(busy_refused) << "a second exchange while one is under way";
    EXPECT_FALSE(held) << "the held read is still under way";
    EXPECT_FALSE(f.ended);

    const std::vector<Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/hang");
    for (const Seen& swap : {seen[1], seen[2]}) {
        EXPECT_EQ(swap.method, "POST");
        EXPECT_EQ(swap.path, "/swap");
        EXPECT_EQ(swap.authorization, "Basic " + testing::base64("riot:token-1"));
        EXPECT_NE(swap.port, seen[0].port) << "the spare is a connection of its own";
    }
    EXPECT_EQ(seen[1].port, seen[2].port) << "one spare for both";
    server.release();
}

TEST(SpareConnection, TheEndOfItsConnectionIsReported) {
    struct Way {
        const char* name;
        time_t keep_alive_s;
        const char* path;  // a request sent on it first, if any
        long status;       // the request's answer
    };
    const Way ways[] = {
        // An idle connection the server closes after its keep-alive time.
        {"closed while idle", 1, nullptr, 0},
        // Closed unanswered as the request came: the request goes again on another connection.
        {"closed before answering", 5, "/once", 200},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        SpareServer server(way.keep_alive_s);
        Fixture f(server);
        if (way.path != nullptr) {
            const std::optional<HttpReply> reply = f.send(way.path);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, way.status) << reply->error;
            EXPECT_EQ(f.unanswered, way.status == 200) << "told that it went unanswered";
            EXPECT_EQ(server.seen().size(), 2u) << "sent once more";
        }
        ASSERT_TRUE(turn_until(f.loop, [&] { return f.ended.has_value(); }));
        EXPECT_FALSE(f.ended->empty());
        EXPECT_FALSE(f.loop.start_on_spare(
            f.spare, HttpMethod::kPost, server.url("/swap"), [](HttpReply) {}, [] {}));
    }
}

TEST(SpareConnection, AnAnswerThatStallsFailsAfterTheStallTimeOut) {
    SpareServer server;
    TransferLoop loop;
    HttpOptions options = client_options();
    options.stall_timeout_s = 1;
    std::optional<std::string> ended;
    const TransferLoop::SpareId spare =
        loop.open_spare(server.url("/"), options, [&](std::string why) { ended = why; });
    std::optional<HttpReply> reply;
    ASSERT_TRUE(turn_until(loop, [&] {
        return loop.start_on_spare(
            spare, HttpMethod::kPost, server.url("/stall"), [&](HttpReply r) { reply = r; }, [] {});
    }));
    ASSERT_TRUE(turn_until(loop, [&] { return reply.has_value(); }));
    EXPECT_EQ(reply->status, 0);
    EXPECT_FALSE(reply->error.empty());
    EXPECT_TRUE(ended) << "a connection with an answer pending cannot carry another";
    server.release();
}

TEST(SpareConnection, DroppedWithEverythingElseNothingOfItIsReported) {
    SpareServer server;
    TransferLoop loop;
    bool ended = false;
    bool answered = false;
    const TransferLoop::SpareId spare =
        loop.open_spare(server.url("/"), client_options(), [&](std::string) { ended = true; });
    ASSERT_TRUE(turn_until(loop, [&] {
        return loop.start_on_spare(
            spare, HttpMethod::kPost, server.url("/stall"), [&](HttpReply) { answered = true; }, [] {});
    }));
    ASSERT_TRUE(turn_until(loop, [&] { return server.seen().size() == 1; }));
    loop.abort_all();
    server.release();
    loop.run(200ms);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(loop.start_on_spare(
        spare, HttpMethod::kPost, server.url("/swap"), [](HttpReply) {}, [] {}));
}

TEST(SpareConnection, OneToAServerThatRefusesSaysWhy) {
    TransferLoop loop;
    std::optional<std::string> ended;
    loop.open_spare("https://127.0.0.1:1/", client_options(), [&](std::string why) { ended = why; });
    ASSERT_TRUE(turn_until(loop, [&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->empty());
}

}  // namespace
}  // namespace kestrova
