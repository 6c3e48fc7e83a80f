// The event stream on a fake clock: its back-off, the reset after a stream that proved itself, the read
// anew after every (re)open, and what its events tell the others.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "monitor/parts/event_stream.h"
#include "part_fakes.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

// Builds the message as the socket would deliver it: an array of the type 8, a topic and a
// payload. The topic keeps the URI's slashes, unlike the underscored names of `event_topic`; the
// payload carries the URI itself.
std::string event(const std::string& uri, const nlohmann::json& data, const std::string& type = "Update") {
    // The innermost list becomes a JSON object because each of its entries is a pair that starts
    // with a string; `array` makes the outer one an array.
    return nlohmann::json::array(
               {8, "OnJsonApiEvent" + uri, {{"data", data}, {"eventType", type}, {"uri", uri}}})
        .dump();
}

const std::string kLobby = event("/lol-gameflow/v1/gameflow-phase", "Lobby");

// A socket that opens only when the test says; records what the stream sends on it.
struct FakeSockets final : EventStream::Sockets {
    bool has_connection = true;
    // What `send_text` returns. The text is recorded even when this is false, so `texts` counts
    // attempts to send, not successes.
    bool sends = true;
    int opened = 0;
    std::vector<std::string> texts;
    // The callbacks of the latest open. A test calls them to play the socket's part, and each new
    // open replaces them.
    TransferLoop::SocketHandlers handlers;

    std::optional<TransferLoop::SocketId> open_stream(TransferLoop::SocketHandlers given) override {
        if (!has_connection) {
            return std::nullopt;
        }
        handlers = std::move(given);
        // Ids count up from 1, and a refused open takes none.
        return ++opened;
    }
    bool send_text(TransferLoop::SocketId, std::string_view text) override {
        texts.emplace_back(text);
        return sends;
    }
};

// Keeps the calls in the order they came, by kind alone: a session's content is dropped, and a
// phase is told apart only by its ready-check flag.
struct RecordingListener final : EventStream::Listener {
    std::vector<std::string> told;

    void stream_opened() override { told.push_back("opened"); }
    void session_changed(const nlohmann::json&) override { told.push_back("session"); }
    void session_ended() override { told.push_back("ended"); }
    void phase_changed(bool ready_check) override { told.push_back(ready_check ? "ready check" : "phase"); }
};

class EventStreamTest : public ::testing::Test {
  protected:
    // Moves the clock to the next attempt, and starts it.
    void open_when_due() {
        const std::optional<SteadyTime> due = stream.next_due();
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(due) << "no attempt is due";
        // An attempt may already be due, as after `forget`; the clock then stays put, so it never
        // runs backwards.
        if (*due > time.now) {
            time.now = *due;
        }
        stream.start_due(time.now);
    }

    FakeClock time;
    FakeSockets sockets;
    RecordingListener listener;
    FakeFacts facts;
    std::vector<std::string> logged;
    // Declared last because it is built from the members above: they exist before it and outlive
    // it.
    EventStream stream{sockets, listener, facts, time.clock(),
                       [this](const std::string& line) { logged.push_back(line); }};
};

// One stream's life: whether its handshake got through, how long it stayed open, and whether it carried
// an event.
struct Life {
    // The other two members count only when this is true. A life that carries an event must also
    // open, since the expected calls list a "phase" for it either way.
    bool opens = false;
    std::chrono::milliseconds open_for{0};
    bool carries_event = false;
};

struct BackOffCase {
    std::string name;
    // A failing case is named, not dumped as bytes.
    friend void PrintTo(const BackOffCase& c, std::ostream* os) { *os << c.name; }
    std::vector<Life> lives;
    // The wait after each life's end.
    std::vector<std::chrono::milliseconds> waits;
};

class BackOff : public EventStreamTest, public ::testing::WithParamInterface<BackOffCase> {};

TEST_P(BackOff, WaitAfterEachEnd) {
    const BackOffCase& c = GetParam();
    std::vector<std::chrono::milliseconds> waits;
    int opens = 0;
    for (const Life& life : c.lives) {
        // This also sits out the wait that the previous life left behind, so each life starts
        // exactly when its attempt falls due.
        open_when_due();
        ASSERT_TRUE(stream.under_way());
        EXPECT_EQ(stream.next_due(), std::nullopt) << "a second stream while one is on its way";
        if (life.opens) {
            ++opens;
            sockets.handlers.opened();
            // The clock moves between `opened` and `ended`, so the stream sees exactly this time
            // open.
            time.advance(life.open_for);
            if (life.carries_event) {
                sockets.handlers.message(kLobby);
            }
        }
        // Called for lives that never opened too: that is a handshake that failed.
        sockets.handlers.ended("closed");
        // The clock has not moved since the end, so this is the whole wait, not a remainder.
        waits.push_back(*due_in(stream, time.now));
    }
    EXPECT_EQ(waits, c.waits);
    // The others hear of every open, and of nothing else here but the events.
    std::vector<std::string> expected;
    for (const Life& life : c.lives) {
        if (life.opens) {
            expected.push_back("opened");
        }
        if (life.carries_event) {
            expected.push_back("phase");
        }
    }
    EXPECT_EQ(listener.told, expected);
    EXPECT_EQ(sockets.texts.size(), 2u * static_cast<std::size_t>(opens)) << "two subscriptions per open";
}

const Life kFails{};
const Life kShort{true, 1000ms, false};

// The wait doubles from 1 s, and the sixth, which would be 32 s, is held at 30 s. A stream open
// for 30000 ms or one that carried an event brings it back: after 1, 2 and 4 s the next wait is 1
// s again, while 29999 ms without an event still gives the next doubling.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackOff,
    ::testing::Values(BackOffCase{"FailuresDoubleUpToThirtySeconds",
                                  {kFails, kFails, kFails, kFails, kFails, kFails, kFails},
                                  {1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms}},
                      BackOffCase{
                          "ShortStreamsKeepDoubling", {kShort, kShort, kShort}, {1000ms, 2000ms, 4000ms}},
                      BackOffCase{"AStreamOpenThirtySecondsStartsAgain",
                                  {kFails, kFails, kFails, Life{true, 30000ms, false}, kFails},
                                  {1000ms, 2000ms, 4000ms, 1000ms, 2000ms}},
                      BackOffCase{"JustUnderThirtySecondsIsNotEnough",
                                  {kFails, kFails, Life{true, 29999ms, false}},
                                  {1000ms, 2000ms, 4000ms}},
                      BackOffCase{"AnEventStartsAgain",
                                  {kFails, kFails, kFails, Life{true, 10ms, true}},
                                  {1000ms, 2000ms, 4000ms, 1000ms}}),
    CaseName());

TEST_F(EventStreamTest, NoConnectionCountsAsAFailure) {
    sockets.has_connection = false;
    open_when_due();
    // `open_stream` gave no id, so no `ended` will ever come; the failure has to be counted within
    // `start_due` itself.
    EXPECT_FALSE(stream.under_way());
    EXPECT_EQ(due_in(stream, time.now), 1000ms);
    open_when_due();
    EXPECT_EQ(due_in(stream, time.now), 2000ms);
}

// A stream whose subscription did not go is not open: nothing is read anew for it.
TEST_F(EventStreamTest, FailedSubscriptionIsNoOpen) {
    sockets.sends = false;
    open_when_due();
    // The handshake succeeds here; it is the sending of the subscriptions, done inside this call,
    // that fails.
    sockets.handlers.opened();
    EXPECT_FALSE(stream.open());
    EXPECT_TRUE(listener.told.empty());
}

TEST_F(EventStreamTest, WaitsForTheConnectionAndTheNames) {
    facts.is_connected = false;
    EXPECT_EQ(stream.next_due(), std::nullopt);
    facts.is_connected = true;
    facts.are_names_loading = true;
    EXPECT_EQ(stream.next_due(), std::nullopt);
    facts.are_names_loading = false;
    EXPECT_EQ(due_in(stream, time.now), 0ms);
}

// A lost connection ends the stream with it: the next connection opens one at once, and its first
// failure waits the first wait.
TEST_F(EventStreamTest, ForgettingStartsTheBackOffAgain) {
    // Four failures leave waits of 1, 2, 4 and 8 s, so without the reset a fifth would wait 16 s.
    // The 1000 ms at the end shows that the count was cleared, not just the pending wait.
    for (int failure = 0; failure < 4; ++failure) {
        open_when_due();
        sockets.handlers.ended("refused");
    }
    open_when_due();
    // Called while an attempt is on its way, and no `ended` follows it: `forget` alone must leave
    // the stream ready for a new one.
    stream.forget();
    EXPECT_FALSE(stream.under_way());
    EXPECT_EQ(due_in(stream, time.now), 0ms);
    open_when_due();
    sockets.handlers.ended("refused");
    EXPECT_EQ(due_in(stream, time.now), 1000ms);
}

TEST_F(EventStreamTest, SessionEventsVouchForFiveSecondsWhileOpen) {
    open_when_due();
    sockets.handlers.opened();
    EXPECT_FALSE(stream.vouches(time.now)) << "no session carried yet";
    sockets.handlers.message(event("/lol-champ-select/v1/session", {{"myTeam", nlohmann::json::array()}}));
    // The limit is inclusive: 5000 ms after the event still vouches, 5001 ms does not. The clock
    // itself stands still; only the time asked about differs.
    EXPECT_TRUE(stream.vouches(time.now + 5000ms));
    EXPECT_FALSE(stream.vouches(time.now + 5001ms));
    sockets.handlers.ended("closed");
    // The event is of age zero here, so it is the end of the stream that stops the vouching, not
    // the five seconds.
    EXPECT_FALSE(stream.vouches(time.now));
}

struct TellCase {
    std::string name;
    // A failing case is named, not dumped as bytes.
    friend void PrintTo(const TellCase& c, std::ostream* os) { *os << c.name; }
    std::string message;
    std::vector<std::string> told;
};

class WhatItTells : public EventStreamTest, public ::testing::WithParamInterface<TellCase> {};

TEST_P(WhatItTells, TheOthers) {
    open_when_due();
    sockets.handlers.opened();
    // Drops the "opened" that the line above caused, leaving only what the message brings about.
    listener.told.clear();
    sockets.handlers.message(GetParam().message);
    EXPECT_EQ(listener.told, GetParam().told);
}

const std::string kSessionUri = "/lol-champ-select/v1/session";
const std::string kPhaseUri = "/lol-gameflow/v1/gameflow-phase";

// A session counts as ended when its event is a Delete, whatever data it carries, or when its data
// is an empty object or no object. A deleted ReadyCheck is told as a plain phase change. Another
// URI, or a message that is no event, tells nobody anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhatItTells,
    ::testing::Values(
        TellCase{"Session", event(kSessionUri, {{"myTeam", nlohmann::json::array()}}), {"session"}},
        TellCase{
            "SessionDeleted", event(kSessionUri, {{"myTeam", nlohmann::json::array()}}, "Delete"), {"ended"}},
        TellCase{"SessionEmpty", event(kSessionUri, nlohmann::json::object()), {"ended"}},
        TellCase{"SessionNotAnObject", event(kSessionUri, nullptr), {"ended"}},
        TellCase{"ReadyCheck", event(kPhaseUri, "ReadyCheck"), {"ready check"}},
        TellCase{"ReadyCheckDeleted", event(kPhaseUri, "ReadyCheck", "Delete"), {"phase"}},
        TellCase{"OtherPhase", event(kPhaseUri, "InProgress"), {"phase"}},
        TellCase{"OtherTopic", event("/lol-lobby/v2/lobby", "x"), {}},
        TellCase{"Welcome", "[0,\"x\",1]", {}}),
    CaseName());

}  // namespace
}  // namespace kestrova::testing
