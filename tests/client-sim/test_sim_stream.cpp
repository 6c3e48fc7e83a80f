// The client's event stream: the WebSocket upgrade on the HTTPS port, WAMP subscriptions, the events
// of each change, the event log, and the stream faults, through a real TLS WebSocket client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "base64.h"
#include "lcu/discovery.h"
#include "sim_fixture.h"
#include "wire_clients.h"

namespace kestrova::sim::harness {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Whether the simulator's exit is timed: in a sanitizer build, LeakSanitizer's heap scan and
// ThreadSanitizer's own work at exit add seconds on a busy machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimedExit = false;
#else
constexpr bool kTimedExit = true;
#endif

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* kSessionTopic = "OnJsonApiEvent_lol-champ-select_v1_session";
constexpr const char* kPhaseTopic = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
constexpr const char* kAllTopic = "OnJsonApiEvent";

std::string swap_path(int champion) {
    return "/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion);
}

// A WAMP event as a client reads it.
struct Event {
    std::string topic;
    std::string type;  // eventType
    std::string uri;
    nlohmann::json data;
};

// The next frame, which must be an event: a failure of the test (and an empty event) otherwise.
Event next_event(StreamClient& stream) {
    const auto message = stream.next();
    if (!message) {
        ADD_FAILURE() << "no event came";
        return {};
    }
    const auto frame = nlohmann::json::parse(message->text, nullptr, false);
    if (message->binary || !frame.is_array() || frame.size() != 3 || frame[0] != 8 || !frame[1].is_string() ||
        !frame[2].is_object()) {
        ADD_FAILURE() << "not an event: " << message->text;
        return {};
    }
    return {frame[1].get<std::string>(), frame[2].value("eventType", ""), frame[2].value("uri", ""),
            frame[2].value("data", nlohmann::json())};
}

// The session without its timer, which moves between two readings.
nlohmann::json without_timer(nlohmann::json session) {
    session.erase("timer");
    return session;
}

class ClientSimStream : public SimulatorTest {
  protected:
    std::string authorization() {
        return "Basic " + kestrova::testing::base64("riot:" + connector.endpoint()->token);
    }

    // A stream with its welcome read, subscribed to `topics`.
    std::unique_ptr<StreamClient> open_stream(const std::vector<std::string>& topics = {}) {
        auto stream = std::make_unique<StreamClient>(sim.port(), StreamClient::Options{authorization()});
        EXPECT_EQ(stream->status(), 101);
        const auto welcome = stream->next();
        EXPECT_TRUE(welcome && welcome->text.starts_with("[0,")) << (welcome ? welcome->text : "no welcome");
        for (const auto& topic : topics) {
            stream->subscribe(topic);
        }
        return stream;
    }

    // The topics the `index`-th open stream (oldest first) subscribed to, as GET /state lists them.
    std::vector<std::string> subscriptions(size_t index) {
        return control()
            .state()["streams"]["list"]
            .at(index)["subscriptions"]
            .get<std::vector<std::string>>();
    }

    // Waits until the event log's newest entry has been written to the streams that got it.
    std::vector<ControlClient::LoggedEvent> written_events(const std::optional<std::string>& uri) {
        std::vector<ControlClient::LoggedEvent> events;
        EXPECT_TRUE(eventually([&] {
            events = control().events(uri);
            return !events.empty() && events.back().sent.has_value();
        }));
        return events;
    }
};

TEST_F(ClientSimStream, UpgradeNeedsTheClientsCredentialsAndEchoesWamp) {
    const std::string token = connector.endpoint()->token;
    struct Case {
        const char* name;
        std::optional<std::string> authorization;
        bool asks_for_wamp;
        int status;
        const char* logged_as;
        std::optional<std::string> protocol;
    };
    const std::vector<Case> cases = {
        {"no credentials", std::nullopt, true, 401, "missing", std::nullopt},
        {"wrong password", "Basic " + kestrova::testing::base64("riot:" + token + "x"), true, 401, "wrong",
         std::nullopt},
        {"right, asking for wamp", authorization(), true, 101, "ok", "wamp"},
        {"right, asking for no protocol", authorization(), false, 101, "ok", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control().clear_requests();
        StreamClient stream(sim.port(), {c.authorization, c.asks_for_wamp});
        EXPECT_EQ(stream.status(), c.status);
        EXPECT_EQ(stream.header("Sec-WebSocket-Protocol"), c.protocol);
        if (c.status == 401) {
            EXPECT_EQ(stream.header("WWW-Authenticate"), R"(Basic realm="LeagueClient")");
        }
        const nlohmann::json log = control().requests();
        ASSERT_EQ(log.size(), 1u) << log;
        EXPECT_EQ(log[0]["method"], "GET");
        EXPECT_EQ(log[0]["path"], "/");
        EXPECT_EQ(log[0]["auth"], c.logged_as);
        EXPECT_EQ(log[0]["status"], c.status);
        EXPECT_EQ(log[0]["headers"]["Upgrade"], "websocket");
        if (c.status == 101) {
            EXPECT_EQ(stream.header("WWW-Authenticate"), std::nullopt);
            EXPECT_TRUE(stream.next()) << "no welcome";  // sent once the stream is open
        }
        // The stream of the case before closes on its own time.
        EXPECT_TRUE(eventually([&] { return control().open_streams() == (c.status == 101 ? 1 : 0); }));
    }
}

// The welcome comes first; then nothing comes until the client subscribes, not even the events of
// changes that happened meanwhile.
TEST_F(ClientSimStream, WelcomeThenSilenceUntilTheClientSubscribes) {
    StreamClient stream(sim.port(), {authorization()});
    ASSERT_EQ(stream.status(), 101);
    const auto welcome = stream.next();
    ASSERT_TRUE(welcome);
    const auto frame = nlohmann::json::parse(welcome->text);
    ASSERT_EQ(frame.size(), 4u) << frame;
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[2], 1);
    EXPECT_EQ(frame[3], "client-sim");
    const nlohmann::json streams = control().state()["streams"];
    ASSERT_EQ(streams["list"].size(), 1u) << streams;
    EXPECT_EQ(frame[1], std::to_string(streams["list"][0]["id"].get<long long>()));
    EXPECT_THAT(subscriptions(0), IsEmpty());

    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    const auto unsent = control().events();
    ASSERT_FALSE(unsent.empty());
    for (const auto& event : unsent) {
        SCOPED_TRACE(event.uri + " " + event.event_type);
        EXPECT_EQ(event.streams, 0);
        EXPECT_FALSE(event.sent);
    }

    stream.subscribe(kSessionTopic);
    EXPECT_THAT(subscriptions(0), ElementsAre(kSessionTopic));
    control().post("/teammate", {{"action", "take"}, {"champion", 86}});
    // Frames keep their order: had anything been sent before, it would come first.
    const Event first = next_event(stream);
    EXPECT_EQ(first.type, "Update");
    EXPECT_EQ(user_champion(first.data), 103);
    EXPECT_EQ(first.data["benchChampions"][0]["championId"], 22);
}

TEST_F(ClientSimStream, NoWelcomeFaultLeavesTheWelcomeOutUntilCleared) {
    control().stream_fault({{"kind", "no-welcome"}});
    EXPECT_EQ(control().state()["faults"]["stream"]["no_welcome"], true);
    StreamClient bare(sim.port(), {authorization()});
    ASSERT_EQ(bare.status(), 101);
    bare.subscribe(kPhaseTopic);
    control().set_phase("ready-check");
    const Event first = next_event(bare);
    EXPECT_EQ(first.topic, kPhaseTopic);
    EXPECT_EQ(first.data, "ReadyCheck");

    control().post("/faults/clear");
    StreamClient welcomed(sim.port(), {authorization()});
    const auto message = welcomed.next();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text.starts_with("[0,")) << message->text;
}

// Create when champion select begins, an Update for each change, Delete when it ends: each with the
// data that GET answers at that moment, and each in the event log.
TEST_F(ClientSimStream, SessionEventsFollowChampionSelectFromStartToEnd) {
    const auto stream = open_stream({kSessionTopic});

    control().set_phase("champ-select");
    const Event created = next_event(*stream);
    EXPECT_EQ(created.topic, kSessionTopic);
    EXPECT_EQ(created.type, "Create");
    EXPECT_EQ(created.uri, kSession);
    EXPECT_EQ(without_timer(created.data), without_timer(session()));
    EXPECT_TRUE(created.data["timer"]["adjustedTimeLeftInPhase"].is_number_integer()) << created.data;

    control().post("/teammate", {{"action", "reroll"}});
    const Event reroll = next_event(*stream);
    EXPECT_EQ(reroll.type, "Update");
    EXPECT_EQ(without_timer(reroll.data), without_timer(session()));
    ASSERT_FALSE(reroll.data["benchChampions"].empty());

    const int benched = reroll.data["benchChampions"][0]["championId"];
    ASSERT_TRUE(connector.post(swap_path(benched)).ok);
    const Event swapped = next_event(*stream);
    EXPECT_EQ(swapped.type, "Update");
    EXPECT_EQ(user_champion(swapped.data), benched);

    control().set_phase("in-game");
    Event last = next_event(*stream);
    while (last.type == "Update") {  // the change that ends it may come with an update before
        last = next_event(*stream);
    }
    EXPECT_EQ(last.type, "Delete");
    EXPECT_EQ(last.uri, kSession);
    EXPECT_TRUE(last.data.is_null()) << last.data;

    const auto logged = written_events(kSession);
    ASSERT_GE(logged.size(), 4u);
    EXPECT_EQ(logged.front().event_type, "Create");
    EXPECT_EQ(logged.back().event_type, "Delete");
    for (const auto& event : logged) {
        SCOPED_TRACE(event.event_type);
        EXPECT_EQ(event.streams, 1);
        ASSERT_TRUE(event.sent);
        EXPECT_LE(event.changed, *event.sent);
    }
    control().clear_events();
    EXPECT_TRUE(control().events().empty());
}

TEST_F(ClientSimStream, PhaseEventsComeOnlyWhenThePhaseChanges) {
    const auto stream = open_stream({kPhaseTopic});
    control().set_phase("ready-check");
    ASSERT_TRUE(connector.post("/lol-matchmaking/v1/ready-check/accept").ok);  // still the ready check
    control().set_phase("champ-select");
    control().post("/teammate", {{"action", "reroll"}});
    control().set_phase("in-game");
    control().set_phase("idle");
    control().set_phase("idle");  // idle again: no change
    control().set_phase("ready-check");

    std::vector<std::string> phases;
    for (int i = 0; i < 5; ++i) {
        const Event event = next_event(*stream);
        EXPECT_EQ(event.topic, kPhaseTopic);
        EXPECT_EQ(event.type, "Update");
        EXPECT_EQ(event.uri, kPhase);
        phases.push_back(event.data.is_string() ? event.data.get<std::string>() : event.data.dump());
    }
    EXPECT_THAT(phases, ElementsAre("ReadyCheck", "ChampSelect", "InProgress", "Matchmaking", "ReadyCheck"));
    EXPECT_EQ(control().events(kPhase).size(), 5u);
}

// A stream gets the events of its topics only, OnJsonApiEvent gets all of them under its own name, and
// an unsubscribed topic stops.
TEST_F(ClientSimStream, EachStreamGetsTheTopicsItSubscribedTo) {
    const auto session_only = open_stream({kSessionTopic});
    const auto phase_only = open_stream({kPhaseTopic});
    const auto everything = open_stream({kAllTopic});

    control().set_phase("champ-select");
    const Event session_event = next_event(*session_only);
    EXPECT_EQ(session_event.topic, kSessionTopic);
    EXPECT_EQ(session_event.type, "Create");
    const Event phase_event = next_event(*phase_only);
    EXPECT_EQ(phase_event.topic, kPhaseTopic);
    EXPECT_EQ(phase_event.data, "ChampSelect");
    const Event first = next_event(*everything);
    const Event second = next_event(*everything);
    EXPECT_EQ(first.topic, kAllTopic);
    EXPECT_EQ(first.uri, kPhase);
    EXPECT_EQ(second.topic, kAllTopic);
    EXPECT_EQ(second.uri, kSession);
    EXPECT_EQ(second.data, session_event.data);
    // Both streams that got the Create count; the log learns of each write a moment after it.
    EXPECT_TRUE(eventually([&] {
        const auto created = control().events(kSession);
        return created.size() == 1 && created[0].streams == 2;
    }));

    session_only->unsubscribe(kSessionTopic);
    session_only->subscribe(kPhaseTopic);
    EXPECT_THAT(subscriptions(0), ElementsAre(kPhaseTopic));
    control().set_phase("in-game");
    // The session's Delete came before the phase's Update; the stream gets only the latter.
    const Event after = next_event(*session_only);
    EXPECT_EQ(after.topic, kPhaseTopic);
    EXPECT_EQ(after.data, "InProgress");
}

// The companion may act on an event before it reads the answer of the request that caused it: the
// update of an accepted swap is written before the swap's answer.
TEST_F(ClientSimStream, SwapUpdateIsWrittenBeforeTheSwapsAnswer) {
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    const auto stream = open_stream({kSessionTopic});
    control().clear_events();
    control().clear_requests();

    ASSERT_TRUE(connector.post(swap_path(86)).ok);
    const auto answered = control().request_log(swap_path(86));
    ASSERT_EQ(answered.size(), 1u);
    ASSERT_TRUE(answered[0].answered);
    const auto events = written_events(kSession);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_LE(*events[0].sent, *answered[0].answered);
    EXPECT_GE(events[0].changed, answered[0].arrived);
    EXPECT_EQ(user_champion(next_event(*stream).data), 86);
}

TEST_F(ClientSimStream, FramesItCannotUseAreIgnored) {
    const auto stream = open_stream();
    for (const std::string text :
         {"not json", R"({"data": )", "[42, \"x\"]", "[5]", "[5, 7]", "[]", "{}",
          "[5, \"OnJsonApiEvent_lol-unknown_v1_thing\"]", "[6, \"OnJsonApiEvent\"]"}) {
        stream->send(text);
    }
    stream->send(std::string("\x05\x00\xff", 3), true);
    EXPECT_TRUE(stream->ping());
    EXPECT_THAT(subscriptions(0), IsEmpty());

    stream->subscribe(kPhaseTopic);
    control().set_phase("ready-check");
    EXPECT_EQ(next_event(*stream).data, "ReadyCheck");
}

TEST_F(ClientSimStream, RefuseFaultAnswersUpgrades403UntilCleared) {
    control().stream_fault({{"kind", "refuse"}});
    EXPECT_EQ(control().state()["faults"]["stream"]["refuse"], true);
    control().clear_requests();
    StreamClient refused(sim.port(), {authorization()});
    EXPECT_EQ(refused.status(), 403);
    const auto log = control().request_log("/");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 403);
    EXPECT_EQ(log[0].fault, "refuse");
    // Requests go on as before.
    EXPECT_EQ(connector.get("/lol-game-data/assets/v1/champion-summary.json").status, 200);

    control().post("/faults/clear");
    EXPECT_EQ(control().state()["faults"]["stream"]["refuse"], false);
    StreamClient accepted(sim.port(), {authorization()});
    EXPECT_EQ(accepted.status(), 101);
}

TEST_F(ClientSimStream, DropCutsEveryStreamWithoutACloseFrame) {
    control().enter_champ_select();
    const auto first = open_stream({kSessionTopic});
    const auto second = open_stream();

    EXPECT_EQ(control().stream_fault({{"kind", "drop"}})["streams"], 2);
    EXPECT_EQ(first->wait_end(), StreamClient::End::kCut);
    EXPECT_EQ(second->wait_end(), StreamClient::End::kCut);
    EXPECT_EQ(control().open_streams(), 0);

    // The client can come back, and finds the events flowing again.
    const auto again = open_stream({kSessionTopic});
    control().post("/teammate", {{"action", "reroll"}});
    EXPECT_EQ(next_event(*again).type, "Update");
    EXPECT_EQ(written_events(kSession).back().streams, 1);
}

// The client restarts on another port: every connection to the old one ends, the old port refuses new
// ones, and the lockfile leads to the new port with the same token. A port that cannot be had is refused
// and the old one kept.
TEST_F(ClientSimStream, MovingToAnotherPortCutsEveryConnectionAndRewritesTheLockfile) {
    control().enter_champ_select();
    const auto stream = open_stream({kSessionTopic});
    ASSERT_EQ(connector.get(kSession).status, 200);
    const int old_port = sim.port();
    const std::string token = connector.endpoint()->token;

    EXPECT_EQ(control().send("POST", "/port", nlohmann::json{{"port", sim.control_port()}}.dump()).status,
              409);
    EXPECT_EQ(control().state()["port"], old_port);

    const int new_port = control().post("/port")["port"];
    EXPECT_NE(new_port, old_port);
    EXPECT_EQ(control().state()["port"], new_port);
    EXPECT_EQ(stream->wait_end(), StreamClient::End::kCut);
    EXPECT_EQ(StreamClient(old_port, StreamClient::Options{authorization()}).status(), 0);
    EXPECT_EQ(connector.get(kSession).status, 0);
    const auto lockfile = kestrova::parse_lockfile(kestrova::read_file(app_data.lockfile()).value_or(""));
    ASSERT_TRUE(lockfile);
    EXPECT_EQ(lockfile->port, std::to_string(new_port));
    EXPECT_EQ(lockfile->token, token);

    connector.reset();
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.get(kSession).status, 200);
    EXPECT_EQ(StreamClient(new_port, StreamClient::Options{authorization()}).status(), 101);
}

// Each event goes out the given time after its change, in order; the HTTP answers do not wait for them.
TEST_F(ClientSimStream, DelayFaultHoldsEveryEventBackInOrder) {
    constexpr auto kDelay = 700ms;
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    const auto stream = open_stream({kSessionTopic});
    control().stream_fault({{"kind", "delay"}, {"ms", kDelay.count()}});
    EXPECT_EQ(control().state()["faults"]["stream"]["delay_ms"], kDelay.count());
    control().clear_events();
    control().clear_requests();

    ASSERT_TRUE(connector.post(swap_path(86)).ok);
    control().post("/teammate", {{"action", "take"}, {"champion", 103}});
    const Event swapped = next_event(*stream);
    EXPECT_EQ(user_champion(swapped.data), 86);
    EXPECT_EQ(swapped.data["benchChampions"][1]["championId"], 103);
    const Event taken = next_event(*stream);
    EXPECT_EQ(user_champion(taken.data), 86);
    EXPECT_EQ(taken.data["benchChampions"][0]["championId"], 22);
    EXPECT_NE(taken.data["benchChampions"][1]["championId"], 103);

    const auto events = written_events(kSession);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        ASSERT_TRUE(event.sent);
        EXPECT_GE(*event.sent - event.changed, kDelay);
    }
    const auto swap = control().request_log(swap_path(86));
    ASSERT_EQ(swap.size(), 1u);
    EXPECT_LT(*swap[0].answered, *events[0].sent);

    control().post("/faults/clear");
    EXPECT_EQ(control().state()["faults"]["stream"]["delay_ms"], nullptr);
    control().post("/teammate", {{"action", "reroll"}});
    next_event(*stream);
    const auto prompt = written_events(kSession).back();
    EXPECT_LT(*prompt.sent - prompt.changed, kDelay);
}

// Every open stream gets the round of frames it cannot use, subscribed or not, and the stream goes on.
TEST_F(ClientSimStream, MalformedFaultSendsFramesNoClientCanUseThenTheStreamGoesOn) {
    const auto subscribed = open_stream({kPhaseTopic});
    const auto silent = open_stream();
    EXPECT_EQ(control().stream_fault({{"kind", "malformed"}})["streams"], 2);
    for (StreamClient* stream : {subscribed.get(), silent.get()}) {
        const auto cut_off = stream->next();
        ASSERT_TRUE(cut_off);
        EXPECT_FALSE(cut_off->binary);
        EXPECT_TRUE(nlohmann::json::parse(cut_off->text, nullptr, false).is_discarded()) << cut_off->text;
        const auto binary = stream->next();
        ASSERT_TRUE(binary);
        EXPECT_TRUE(binary->binary);
        const auto unknown_type = stream->next();
        ASSERT_TRUE(unknown_type);
        EXPECT_EQ(nlohmann::json::parse(unknown_type->text), nlohmann::json::parse(R"([42, "x"])"));
        const auto unknown_topic = stream->next();
        ASSERT_TRUE(unknown_topic);
        const auto frame = nlohmann::json::parse(unknown_topic->text);
        EXPECT_EQ(frame[0], 8);
        EXPECT_NE(frame[1], kPhaseTopic);
        EXPECT_NE(frame[1], kSessionTopic);
        EXPECT_NE(frame[1], kAllTopic);
    }
    control().set_phase("ready-check");
    EXPECT_EQ(next_event(*subscribed).data, "ReadyCheck");
}

// SIGTERM ends the simulator promptly with a stream open, a kept-alive idle connection, and a request
// that hangs. Each connection ends soon after the signal, in every build: the cuts come before the exit,
// and so before what a sanitizer adds to it. The idle one was used just before the signal, so that waiting
// for its idle limit would end it 3 s later. The exit itself is timed in the plain build only.
TEST_F(ClientSimStream, StopEndsPromptlyWithAStreamAnIdleConnectionAndAHangingRequest) {
    using Clock = std::chrono::steady_clock;
    const auto stream = open_stream({kAllTopic});
    HttpsConnection idle(sim.port());
    const std::map<std::string, std::string> headers{{"Authorization", authorization()}};
    control().post("/faults/hang", {{"path", kSession}});
    kestrova::testing::BlockingConnector hung(kestrova::testing::no_processes());
    ASSERT_TRUE(hung.connect());
    std::optional<Clock::time_point> hang_ended;
    std::thread waiter([&] {
        hung.get(kSession);
        hang_ended = Clock::now();
    });
    ASSERT_TRUE(eventually([&] { return control().request_log(kSession).size() == 1; }));
    ASSERT_EQ(idle.get("/lol-matchmaking/v1/ready-check", headers), 404);  // kept alive, idle from now
    std::optional<Clock::time_point> idle_ended, stream_ended;
    std::thread idle_watcher([&] {
        if (idle.wait_closed(10s)) {
            idle_ended = Clock::now();
        }
    });
    StreamClient::End stream_end = StreamClient::End::kOpen;
    std::thread stream_watcher([&] {
        stream_end = stream->wait_end();
        if (stream_end != StreamClient::End::kOpen) {
            stream_ended = Clock::now();
        }
    });

    const auto signalled = Clock::now();
    const std::optional<int> status = sim.stop(SIGTERM);
    const auto took = Clock::now() - signalled;
    waiter.join();
    idle_watcher.join();
    stream_watcher.join();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(stream_end, StreamClient::End::kCut);
    const auto soon = [&](const std::optional<Clock::time_point>& ended) {
        return ended && *ended - signalled < 1500ms;
    };
    EXPECT_TRUE(soon(idle_ended)) << "the idle connection was not cut";
    EXPECT_TRUE(soon(hang_ended)) << "the hanging request was not cut";
    EXPECT_TRUE(soon(stream_ended)) << "the stream was not cut";
    if (kTimedExit) {
        EXPECT_LT(took, 1500ms);
    }
}

// Keep-alive over one connection, and the idle limit that ends it.
TEST_F(ClientSimStream, KeptAliveConnectionServesRequestsUntilIdleForThreeSeconds) {
    HttpsConnection connection(sim.port());
    const std::map<std::string, std::string> headers{{"Authorization", authorization()}};
    EXPECT_EQ(connection.get(kSession, headers), 404);
    EXPECT_EQ(connection.get("/lol-game-data/assets/v1/champion-summary.json", headers), 200);
    const auto idle_since = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection.wait_closed(10s));
    const auto idle = std::chrono::steady_clock::now() - idle_since;
    EXPECT_GE(idle, 2900ms);
    EXPECT_LT(idle, 6s);
}

}  // namespace
}  // namespace kestrova::sim::harness

namespace kestrova::sim::harness {
namespace {

// As the real client, in champion select the session is announced four times a second as its timer
// counts down, whether anything else changed or not.
class ClientSimTimerUpdates : public SimulatorTest {
  protected:
    ClientSimTimerUpdates()
        : SimulatorTest([] {
              SimLaunch launch;
              launch.timer_updates_per_second = 4;
              return launch;
          }()) {}
};

TEST_F(ClientSimTimerUpdates, SessionIsAnnouncedFourTimesASecondInChampionSelect) {
    control().enter_champ_select();
    ASSERT_TRUE(eventually([&] { return control().events(kSession).size() >= 6; }));
    const auto events = control().events(kSession);
    EXPECT_EQ(events.front().event_type, "Create");
    for (size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event_type, "Update");
        EXPECT_GE(events[i].changed - events[i - 1].changed, 200ms) << i;
    }
    control().set_phase("idle");
    EXPECT_TRUE(eventually([&] { return control().events(kSession).back().event_type == "Delete"; }));
}

}  // namespace
}  // namespace kestrova::sim::harness
