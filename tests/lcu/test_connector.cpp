#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "blocking_connector.h"
#include "case_name.h"
#include "connector_access.h"
#include "https_test_server.h"
#include "lcu/connector.h"
#include "no_processes.h"
#include "recording_proxy.h"

namespace kestrova {
namespace {

using json = nlohmann::json;
using testing::HttpsTestServer;

// The expected Basic header in EveryRequestCarriesBasicAuthAndBothJsonHeaders is precomputed from
// this value, so the two must change together.
constexpr const char* kToken = "test-token-value";
// The handler answers this path with 200 whatever the reply table holds, so a followed redirect
// shows both in the status and in the log.
constexpr const char* kMoved = "/moved";

// Which executable names are the client's: without letter case on Windows, as its file names are
// compared there; exactly elsewhere.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(ProcessNames, ClientNamesCompareWithoutLetterCaseOnlyOnWindows) {
    struct Case {
        std::string_view name;
        bool client_here;  // is_client_process_name on this platform
        bool ux_here;      // is_client_ux_name on this platform
    };
    // The rows fit a prefix test for any client process and a whole-name test for the Ux one: a
    // trailing blank keeps the first true and makes the second false. kWindows as an expected
    // value marks names that match only when letter case is ignored. "LeagueClientUX.exe" passes
    // the first test everywhere because its odd letter lies beyond the prefix.
    const std::vector<Case> cases = {
        {"LeagueClientUx.exe", true, true},
        {"leagueclientux.exe", kWindows, kWindows},
        {"LEAGUECLIENTUX.EXE", kWindows, kWindows},
        {"LeagueClientUX.exe", true, kWindows},
        {"LeagueClientUxRender.exe", true, false},
        {"LeagueClient.exe", true, false},
        {"leagueclient.exe", kWindows, false},
        {"LeagueClient", true, false},
        {"LeagueClien", false, false},
        {"LeagueHelper.exe", false, false},
        {"LeagueClientUx.exe ", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_client_process_name(c.name), c.client_here);
        EXPECT_EQ(is_client_ux_name(c.name), c.ux_here);
    }
}

// A canned reply for one path.
struct Reply {
    // Any 3xx value also makes the handler add a Location header.
    int status;
    // When empty, set_content is not called, so the reply has neither a body nor a content type.
    std::string body;
};

// A real HTTPS server whose replies the test chooses, recording what each request carried.
class ConnectorTest : public ::testing::Test {
  protected:
    // Copies of the request's fields, since httplib's request object does not outlive the handler.
    // A header that was not sent is recorded as an empty string.
    struct Seen {
        std::string method;
        std::string path;
        std::string authorization;
        std::string accept;
        std::string content_type;
        std::string content_length;
        // Address and source port of the sender; two requests with the same value came over the
        // same connection.
        std::string remote;
    };

    void SetUp() override {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.path, request.get_header_value("Authorization"),
                                request.get_header_value("Accept"), request.get_header_value("Content-Type"),
                                request.get_header_value("Content-Length"),
                                request.remote_addr + ":" + std::to_string(request.remote_port)});
            }
            const Reply reply = request.path == kMoved        ? Reply{200, R"({"followed":true})"}
                                : replies.count(request.path) ? replies.at(request.path)
                                                              : Reply{404, ""};
            response.status = reply.status;
            if (reply.status / 100 == 3) {
                // Somewhere that answers everything: a followed redirect would be seen there.
                response.set_header("Location",
                                    "https://127.0.0.1:" + std::to_string(server.port()) + kMoved);
            }
            if (!reply.body.empty()) {
                response.set_content(reply.body, "application/json");
            }
        };
        server.server().Get(".*", handler);
        server.server().Post(".*", handler);
        server.start();
        ConnectorAccess::found(connector, std::to_string(server.port()), kToken);
    }

    // Returns a copy taken under the lock, so a test can walk it without holding the mutex.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    HttpsTestServer server;
    std::map<std::string, Reply> replies;
    std::mutex mutex;
    std::vector<Seen> seen;
    testing::BlockingConnector connector{kestrova::testing::no_processes()};
};

struct GetCase {
    const char* name;
    Reply reply;
    // nullopt means that get hands back no value at all, which differs from an empty object.
    std::optional<json> data;
    int status;
};

// ConnectorTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConnectorGetCases : public ConnectorTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(ConnectorGetCases, AnswersAsTheCasesTableSays) {
    const GetCase& c = GetParam();
    replies["/x"] = c.reply;
    const GetResult result = connector.get("/x");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.data, c.data);
    for (const Seen& request : requests()) {
        EXPECT_NE(request.path, kMoved) << "a redirect was followed";
    }
}

// Data is expected only for status 200 with a body that parses and is not null. The same {"a":1}
// is decoded with 200 and ignored with 201, yet the status is passed on in every row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectorGetCases,
    ::testing::Values(GetCase{"ObjectWith200", {200, R"({"a":1})"}, json{{"a", 1}}, 200},
                      GetCase{"ArrayWith200", {200, "[1,2]"}, json::array({1, 2}), 200},
                      GetCase{"NullWith200IsAbsent", {200, "null"}, std::nullopt, 200},
                      GetCase{"EmptyBodyWith200", {200, ""}, std::nullopt, 200},
                      GetCase{"NotJsonWith200", {200, "<html>"}, std::nullopt, 200},
                      GetCase{"Created201IsNotDecoded", {201, R"({"a":1})"}, std::nullopt, 201},
                      GetCase{"NoContent204", {204, ""}, std::nullopt, 204},
                      GetCase{"NotFoundWithJsonError", {404, R"({"message":"no"})"}, std::nullopt, 404},
                      GetCase{"Unauthorized", {401, R"({"message":"no"})"}, std::nullopt, 401},
                      GetCase{"ServerError", {500, "{}"}, std::nullopt, 500},
                      GetCase{"RedirectIsNotFollowed", {302, ""}, std::nullopt, 302}),
    kestrova::testing::CaseName());

struct PostCase {
    const char* name;
    Reply reply;
    // Not the same as "2xx": the rows expect true for 200, 201 and 204 but false for 202.
    bool ok;
    int status;
    // An empty or unparsable body is expected as an empty object, while a JSON null is expected as
    // nullopt.
    std::optional<json> body;
};

class ConnectorPostCases : public ConnectorTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(ConnectorPostCases, AnswersAsTheCasesTableSays) {
    const PostCase& c = GetParam();
    replies["/x"] = c.reply;
    const PostResult result = connector.post("/x");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
}

// Unlike get, post is expected to decode the body whatever the status, so the caller can read an
// error's details: 500 with {"message":"boom"} gives ok false and that same object.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectorPostCases,
    ::testing::Values(
        PostCase{"JsonWith200", {200, R"({"a":1})"}, true, 200, json{{"a", 1}}},
        PostCase{"EmptyWith200", {200, ""}, true, 200, json::object()},
        PostCase{"NotJsonWith200", {200, "ok"}, true, 200, json::object()},
        PostCase{"JsonWith201", {201, "[1]"}, true, 201, json::array({1})},
        PostCase{"NoBodyWith204", {204, ""}, true, 204, json::object()},
        PostCase{"NullBodyIsAbsent", {200, "null"}, true, 200, std::nullopt},
        PostCase{"AcceptedButNot2xxListed202", {202, R"({"q":1})"}, false, 202, json{{"q", 1}}},
        PostCase{"EmptyWith202", {202, ""}, false, 202, json::object()},
        PostCase{"ErrorObjectWith500", {500, R"({"message":"boom"})"}, false, 500, json{{"message", "boom"}}},
        PostCase{"NotFoundNotJson", {404, "nope"}, false, 404, json::object()},
        PostCase{"Unauthorized", {401, R"({"error":"x"})"}, false, 401, json{{"error", "x"}}}),
    kestrova::testing::CaseName());

TEST_F(ConnectorTest, EveryRequestCarriesBasicAuthAndBothJsonHeaders) {
    replies["/g"] = {200, "{}"};
    replies["/p"] = {204, ""};
    connector.get("/g");
    connector.post("/p");
    const auto all = requests();
    // Stops the test here if a request is missing, as all[0] and all[1] below would otherwise read
    // past the end.
    ASSERT_EQ(all.size(), 2u);
    const std::string expected_auth = "Basic cmlvdDp0ZXN0LXRva2VuLXZhbHVl";  // base64 of "riot:" + kToken
    for (const auto& r : all) {
        // Comparing inside EXPECT_TRUE keeps the header out of the failure output; EXPECT_EQ would
        // print both values.
        EXPECT_TRUE(r.authorization == expected_auth) << r.method << " lacks the expected credentials";
        EXPECT_EQ(r.accept, "application/json") << r.method;
        EXPECT_EQ(r.content_type, "application/json") << r.method;
    }
    EXPECT_EQ(all[0].method, "GET");
    EXPECT_EQ(all[1].method, "POST");
    // A POST without a body still has to state its length as zero.
    EXPECT_EQ(all[1].content_length, "0");
}

// Sends 40 requests, GET and POST in turn. A new connection would come from another source port
// and add a second entry to the set, so a size of 1 means that both methods share one connection.
TEST_F(ConnectorTest, ManyRequestsReuseOneConnection) {
    replies["/g"] = {200, "{}"};
    for (int i = 0; i < 20; ++i) {
        connector.get("/g");
        connector.post("/g");
    }
    std::set<std::string> peers;
    for (const auto& r : requests()) {
        peers.insert(r.remote);
    }
    EXPECT_EQ(peers.size(), 1u);
}

TEST_F(ConnectorTest, EndpointIsAppendedUnchanged) {
    replies["/lol-champ-select/v1/session/bench/swap/86"] = {204, ""};
    // An altered path would miss the table and get 404, so ok already depends on the endpoint
    // arriving whole.
    EXPECT_TRUE(connector.post("/lol-champ-select/v1/session/bench/swap/86").ok);
    EXPECT_EQ(requests().back().path, "/lol-champ-select/v1/session/bench/swap/86");
}

TEST_F(ConnectorTest, AfterResetNothingIsSent) {
    connector.reset();
    EXPECT_FALSE(connector.connected());
    const GetResult get = connector.get("/g");
    EXPECT_EQ(get.status, 0);
    EXPECT_FALSE(get.data);
    const PostResult post = connector.post("/p");
    EXPECT_FALSE(post.ok);
    EXPECT_EQ(post.status, 0);
    EXPECT_EQ(post.body, (json{{"error", "客户端未连接"}}));
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(connector.port());
    EXPECT_FALSE(connector.endpoint());
}

// Players often run a local proxy tool: the client's token must still go to the client and nowhere else.
TEST_F(ConnectorTest, ProxyThatTheEnvironmentNamesIsNeverUsed) {
    testing::RecordingProxy proxy;
    // A named object, so that it lives until the end of the test and covers both requests.
    const testing::ProxyEnvironment environment(proxy.url());
    replies["/x"] = {200, "{}"};
    EXPECT_EQ(connector.get("/x").status, 200);
    EXPECT_TRUE(connector.post("/x").ok);
    EXPECT_EQ(requests().size(), 2u);
    // A status of 200 alone would not settle it, since a proxy could have passed the request on;
    // the proxy's own log has to be empty too.
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(Connector, FreshConnectorIsNotConnectedAndResetIsHarmless) {
    testing::BlockingConnector connector(kestrova::testing::no_processes());
    EXPECT_FALSE(connector.connected());
    connector.reset();
    EXPECT_FALSE(connector.connected());
    EXPECT_EQ(connector.get("/x").status, 0);
    EXPECT_EQ(connector.post("/x").body, (json{{"error", "客户端未连接"}}));
}

TEST(Connector, PublishesTheClientFoundAsOneValue) {
    LCUConnector connector(kestrova::testing::no_processes());
    ConnectorAccess::found(connector, "4242", "secret");
    EXPECT_TRUE(connector.connected());
    EXPECT_EQ(connector.port(), "4242");
    const std::optional<ClientEndpoint> client = connector.endpoint();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->url("/a"), "https://127.0.0.1:4242/a");
    EXPECT_EQ(client->stream_url(), "wss://127.0.0.1:4242/");
    EXPECT_TRUE(client->token == "secret");
    EXPECT_TRUE(client->options.password == std::optional<std::string>("secret"));
}

TEST(Connector, RefusedConnectionIsStatusZeroWithTheTransportError) {
    // Bind and release a port so that nothing listens there.
    int free_port = 0;
    {
        HttpsTestServer probe;
        probe.start();
        free_port = probe.port();
    }
    testing::BlockingConnector connector(kestrova::testing::no_processes());
    ConnectorAccess::found(connector, std::to_string(free_port), "t");
    EXPECT_EQ(connector.get("/x").status, 0);
    const PostResult post = connector.post("/x");
    EXPECT_EQ(post.status, 0);
    EXPECT_FALSE(post.ok);
    ASSERT_TRUE(post.body && post.body->contains("error"));
    EXPECT_FALSE(post.body->at("error").get<std::string>().empty());
}

// A port field that is not a port must not let the address (and the token) go anywhere else. Most of
// these would reach the test's own server if they were put into the address as they are.
TEST_F(ConnectorTest, PortThatIsNotANumberNeverLeavesTheMachine) {
    replies["/x"] = {200, "{}"};
    const std::string port = std::to_string(server.port());
    for (const std::string& field :
         {"1@127.0.0.1:" + port, port + "/x?", port + "#", "127.0.0.1:" + port, std::string(),
          std::string("abc"), std::string("99999"), std::string("0"), std::string("-1")}) {
        testing::BlockingConnector wrong(kestrova::testing::no_processes());
        ConnectorAccess::found(wrong, field, kToken);
        EXPECT_TRUE(wrong.connected()) << field;
        EXPECT_EQ(wrong.get("/x").status, 0) << field;
        const PostResult post = wrong.post("/x");
        EXPECT_EQ(post.status, 0) << field;
        EXPECT_TRUE(post.body && post.body->contains("error")) << field;
    }
    EXPECT_EQ(requests().size(), 0u);
}

// A server that accepts and never answers: the stall time-out ends the request after about 5 s.
TEST(ConnectorTimeouts, HangingServerGivesStatusZeroAfterTheStallTimeOut) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> in_handler{false};
    HttpsTestServer server;
    server.server().Get("/hang", [&](const httplib::Request&, httplib::Response& response) {
        in_handler = true;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        response.status = 200;
    });
    server.start();
    testing::BlockingConnector connector(kestrova::testing::no_processes());
    ConnectorAccess::found(connector, std::to_string(server.port()), "t");

    const auto start = std::chrono::steady_clock::now();
    const GetResult result = connector.get("/hang");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(in_handler);
    EXPECT_EQ(result.status, 0);
    EXPECT_GE(elapsed, std::chrono::seconds(4));
    EXPECT_LT(elapsed, std::chrono::seconds(9));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
}

}  // namespace
}  // namespace kestrova
