// The loop's WebSockets against the simulated client's event stream: the handshake as an exchange of the
// loop, messages both ways, and the endings that are reported and those that are not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eventually.h"
#include "lcu/connector.h"
#include "lcu/transfer_loop.h"
#include "lcu/wamp.h"
#include "sim_process.h"

namespace kestrova {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using sim::harness::SimProcess;
using testing::eventually;

class EventSocket : public ::testing::Test {
  protected:
    HttpOptions options(const std::string& token) {
        HttpOptions o;
        o.verify_peer = false;  // the simulator's certificate is its own
        o.use_proxy = false;
        o.user = "riot";
        o.password = token;
        return o;
    }
    std::string url(int port) { return *ClientEndpoint::of(std::to_string(port), "").stream_url(); }
    // Opens a socket that records what it reports.
    TransferLoop::SocketId open(const std::string& token, std::optional<int> port = std::nullopt) {
        return loop.open_socket(
            url(port.value_or(sim.port())), options(token), "wamp",
            {.opened = [this] { reports.push_back("opened"); },
             .message = [this](const std::string& m) { reports.push_back("message " + m); },
             .ended = [this](const std::string&) { reports.push_back("ended"); }});
    }
    // Turns the loop until `condition` holds; whether it did.
    template <typename Condition>
    bool turn_until(Condition condition) {
        return eventually([&] {
            loop.run(20ms);
            return condition();
        });
    }
    bool reported(const std::string& line) {
        return std::find(reports.begin(), reports.end(), line) != reports.end();
    }

    SimProcess sim;
    std::string token = sim::harness::lockfile_token(sim.executable_lockfile());
    TransferLoop loop;
    std::vector<std::string> reports;
};

TEST_F(EventSocket, OpensSubscribesAndReceivesTheEventsOfItsTopic) {
    const TransferLoop::SocketId socket = open(token);
    ASSERT_TRUE(turn_until([&] { return reported("opened"); })) << ::testing::PrintToString(reports);
    ASSERT_TRUE(loop.send_text(socket, subscribe_message(event_topic("/lol-gameflow/v1/gameflow-phase"))));
    ASSERT_TRUE(eventually([&] {
        loop.run(0ms);
        return sim.control().state()["streams"]["list"][0]["subscriptions"].size() == 1;
    }));
    sim.control().set_phase("ready-check");
    ASSERT_TRUE(turn_until([&] {
        return std::any_of(reports.begin(), reports.end(),
                           [](const std::string& r) { return r.find("ReadyCheck") != std::string::npos; });
    })) << ::testing::PrintToString(reports);
    const std::string& event = reports.back();
    const auto parsed = parse_client_event(event.substr(std::string("message ").size()));
    ASSERT_TRUE(parsed.has_value()) << event;
    EXPECT_EQ(parsed->uri, "/lol-gameflow/v1/gameflow-phase");
    EXPECT_EQ(parsed->data, "ReadyCheck");
}

// A refused handshake and a dropped socket are reported once as ended; a socket the owner closed or the
// loop dropped reports nothing more.
TEST_F(EventSocket, EndingsAreReportedOnceAndOnlyWhenNotAskedFor) {
    open("wrong-token");
    ASSERT_TRUE(turn_until([&] { return reported("ended"); }));
    EXPECT_THAT(reports, ::testing::ElementsAre("ended")) << "refused: never opened";

    reports.clear();
    open(token);
    ASSERT_TRUE(turn_until([&] { return reported("opened"); }));
    sim.control().stream_fault({{"kind", "drop"}});
    ASSERT_TRUE(turn_until([&] { return reported("ended"); }));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "ended"), 1);

    reports.clear();
    const TransferLoop::SocketId closed = open(token);
    loop.close_socket(closed);
    open(token);
    ASSERT_TRUE(turn_until([&] { return reported("opened"); }));
    loop.abort_all();
    sim.control().stream_fault({{"kind", "drop"}});
    for (int turn = 0; turn < 10; ++turn) {
        loop.run(10ms);
    }
    EXPECT_THAT(reports, ::testing::ElementsAre("opened", ::testing::StartsWith("message [0,")))
        << "only the second socket opened and was welcomed, then nothing";
    EXPECT_FALSE(loop.send_text(closed, "[5,\"x\"]"));
}

}  // namespace
}  // namespace kestrova
