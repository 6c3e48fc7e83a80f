// What the monitor makes of the client's event stream: each message handed over as the open stream hands
// it, on the test's clock, and the stream's attempts against a client that has none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "connector_access.h"
#include "eventually.h"
#include "swap_fixture.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;

constexpr const char* kSessionPath = "/lol-champ-select/v1/session";
constexpr const char* kReadyCheckPath = "/lol-matchmaking/v1/ready-check";
constexpr const char* kAcceptPath = "/lol-matchmaking/v1/ready-check/accept";

std::string event(const char* kind, const char* uri, const json& data) {
    const std::string topic = "OnJsonApiEvent" + std::string(uri);
    return json::array({8, topic, {{"data", data}, {"eventType", kind}, {"uri", uri}}}).dump();
}
std::string session_event(const char* kind, const json& data) {
    return event(kind, kSessionPath, data);
}
std::string phase_event(const char* phase) {
    return event("Update", "/lol-gameflow/v1/gameflow-phase", phase);
}

class EventStream : public SwapFixture {
  protected:
    void hand_over(const std::string& message) { MonitorAccess::stream_message(*monitor, message); }
    std::vector<std::int64_t> bench_ids() {
        std::vector<std::int64_t> ids;
        for (const ChampionEntry& entry : MonitorAccess::bench(*monitor)) {
            ids.push_back(entry.id);
        }
        return ids;
    }
    int session_reads() { return client.count("GET", kSessionPath); }
};

TEST_F(EventStream, SessionEventsAreTakenAtOnceWithoutARead) {
    MonitorAccess::leave_champ_select(*monitor);
    take_events();
    hand_over(session_event("Create", make_session({A, B}, X)));
    EXPECT_THAT(take_events(), ElementsAre("state READY", "log 进入选人阶段"));
    EXPECT_THAT(bench_ids(), ElementsAre(A, B));
    hand_over(session_event("Update", make_session({A, B, C}, X, 40)));
    EXPECT_THAT(bench_ids(), ElementsAre(A, B, C));
    EXPECT_EQ(MonitorAccess::countdown(*monitor), 40);
    EXPECT_EQ(session_reads(), 0);
}

// Entered through an event, champion select is read at its own pace from then on, as after a read.
TEST_F(EventStream, ChampionSelectEnteredByAnEventIsReadAtItsPace) {
    MonitorAccess::leave_champ_select(*monitor);
    client.no_session();
    at(0.1);
    MonitorAccess::poll(*monitor);
    ASSERT_EQ(MonitorAccess::next_read(*monitor), time(1.1));
    at(0.3);
    hand_over(session_event("Create", make_session({A, B}, X)));
    EXPECT_EQ(MonitorAccess::next_read(*monitor), time(0.5));
}

TEST_F(EventStream, DeletedOrEmptySessionEndsChampionSelect) {
    for (const std::string& ending :
         {session_event("Delete", nullptr), session_event("Update", json::object()),
          session_event("Update", nullptr), session_event("Delete", make_session({A}, X))}) {
        SCOPED_TRACE(ending);
        MonitorAccess::enter_champ_select(*monitor);
        show({A, B}, X);
        take_events();
        hand_over(ending);
        EXPECT_THAT(take_events(), ElementsAre("state IDLE", "log 选人阶段结束"));
        EXPECT_FALSE(MonitorAccess::in_champ_select(*monitor));
        hand_over(ending);
        EXPECT_TRUE(take_events().empty()) << "ended once";
    }
}

// A read that was on its way when an event came may show the session from before that event: it must not
// undo what the event showed. The reads after it count as before.
TEST_F(EventStream, ReadSentBeforeAnEventDoesNotUndoIt) {
    MonitorAccess::poll(*monitor);  // connected; the names fail to load; the first read
    client.hold("GET", kSessionPath);
    at(0.5);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(eventually([&] { return client.waiting() == 1; }));
    hand_over(session_event("Update", make_session({A, B}, X)));
    client.release();  // the held read answers with the client's older session, A to D
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_THAT(bench_ids(), ElementsAre(A, B));
    at(0.7);
    MonitorAccess::poll(*monitor);
    EXPECT_THAT(bench_ids(), ElementsAre(A, B, C, D)) << "a read sent after the event counts";
}

// The client carried the swap out and says so in an event: SWAPPED at once, the cooldown counted from
// its accepting answer.
TEST_F(EventStream, SwapIsConfirmedByTheEventThatShowsIt) {
    ASSERT_TRUE(request_at(0.10, 1));
    answer_at(0.15, 204);
    take_events();
    at(0.16);
    hand_over(session_event("Update", make_session({A, X, C, D}, B)));
    EXPECT_EQ(state(), SwapState::kSwapped);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPED", "log 已交换: " + name_of(B)));
    at(1.15);
    EXPECT_EQ(MonitorAccess::snapshot(*monitor).cooldown_ends, time(5.15));
    EXPECT_EQ(session_reads(), 0);
}

TEST_F(EventStream, OddMessagesArePassedOverAndABrokenSessionIsLogged) {
    for (const std::string& odd :
         {std::string(R"([0,"id",1,"client"])"), std::string(R"({"data": )"), std::string(R"([42,"x"])"),
          event("Update", "/lol-other/v1/thing", 5), session_event("Rename", make_session({A}, X)),
          event("Update", "/lol-gameflow/v1/gameflow-phase", json::object())}) {
        hand_over(odd);
    }
    EXPECT_TRUE(take_events().empty());
    EXPECT_THAT(bench_ids(), ElementsAre(A, B, C, D));

    hand_over(session_event("Update", {{"benchChampions", true}}));
    const std::vector<std::string> logged = take_events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("log 监控异常: ")) << logged[0];
    EXPECT_THAT(bench_ids(), ElementsAre(A, B, C, D));

    hand_over(session_event("Update", make_session({A}, X)));
    EXPECT_THAT(bench_ids(), ElementsAre(A)) << "the next event is taken";
}

// The phase "ReadyCheck" looks at the ready check at once, on the clock of the last look.
class EventStreamReadyCheck : public EventStream {
  protected:
    EventStreamReadyCheck() {
        MonitorAccess::leave_champ_select(*monitor);
        client.no_session();
        client.reply("POST", kAcceptPath, {204, ""});
        at(0.1);
        MonitorAccess::poll(*monitor);
        take_events();
    }
    void ready_check(const std::string& state) {
        client.reply("GET", kReadyCheckPath, {200, json{{"state", state}}.dump()});
    }
    int looks() { return client.count("GET", kReadyCheckPath); }
    int accepts() { return client.count("POST", kAcceptPath); }
    void settle() { ASSERT_TRUE(MonitorAccess::settle(*monitor)); }
};

TEST_F(EventStreamReadyCheck, ReadyCheckAnnouncedIsAcceptedAtOnceAndOnce) {
    monitor->set_auto_accept(true);
    MonitorAccess::poll(*monitor);  // the switch's own look finds none
    ASSERT_EQ(looks(), 1);
    ready_check("InProgress");
    hand_over(phase_event("ReadyCheck"));
    settle();
    EXPECT_EQ(looks(), 2);
    EXPECT_EQ(accepts(), 1);
    EXPECT_THAT(take_events(), ElementsAre("log 已自动接受对局"));

    hand_over(phase_event("ReadyCheck"));  // the same ready check announced again
    settle();
    EXPECT_EQ(accepts(), 1);
    hand_over(phase_event("ChampSelect"));
    EXPECT_FALSE(MonitorAccess::ready_check_accepted(*monitor));
    hand_over(phase_event("ReadyCheck"));  // the next match's
    settle();
    EXPECT_EQ(accepts(), 2);
}

TEST_F(EventStreamReadyCheck, NothingIsAskedWithTheSwitchOffOrInChampionSelect) {
    ready_check("InProgress");
    hand_over(phase_event("ReadyCheck"));
    settle();
    monitor->set_auto_accept(true);
    MonitorAccess::poll(*monitor);
    const int looked = looks();
    MonitorAccess::enter_champ_select(*monitor);
    hand_over(phase_event("ReadyCheck"));
    settle();
    EXPECT_EQ(looks(), looked);
    EXPECT_EQ(accepts(), 1) << "only the switch's own look accepted";
}

// The look under way may have been answered before the ready check opened: one more look follows at once.
TEST_F(EventStreamReadyCheck, ReadyCheckAnnouncedDuringALookIsLookedAtAgain) {
    client.reply("GET", kReadyCheckPath, {404, "{}"});
    client.hold("GET", kReadyCheckPath);
    monitor->set_auto_accept(true);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(eventually([&] { return client.waiting() == 1; }));
    hand_over(phase_event("ReadyCheck"));
    client.release();
    settle();
    EXPECT_EQ(accepts(), 0);
    ready_check("InProgress");
    MonitorAccess::poll(*monitor);  // the clock has not moved
    EXPECT_EQ(looks(), 2);
    EXPECT_EQ(accepts(), 1);
}

// The client keeps a ready check "InProgress" until it ends, whoever answered it; the player's own answer
// is "playerResponse". Whether the ready check was seen by the regular look or announced by the stream, a
// ready check the player answered is left alone to its end, and the next one is accepted as before.
struct AnswerCase {
    const char* name;
    json ready_check;
    bool accepted;
};

const AnswerCase kAnswerCases[] = {
    {"Unanswered", {{"state", "InProgress"}, {"playerResponse", "None"}}, true},
    {"WithoutAnAnswer", {{"state", "InProgress"}}, true},
    {"WithANullAnswer", {{"state", "InProgress"}, {"playerResponse", nullptr}}, true},
    {"AcceptedByThePlayer", {{"state", "InProgress"}, {"playerResponse", "Accepted"}}, false},
    {"DeclinedByThePlayer", {{"state", "InProgress"}, {"playerResponse", "Declined"}}, false},
    {"Ended", {{"state", "EveryoneReady"}, {"playerResponse", "None"}}, false},
    {"WithoutAState", {{"playerResponse", "None"}}, false},
};

class PlayersAnswer : public EventStreamReadyCheck,
                      public ::testing::WithParamInterface<std::tuple<AnswerCase, bool>> {};

TEST_P(PlayersAnswer, DecidesWhetherTheReadyCheckIsAccepted) {
    const auto& [c, by_event] = GetParam();
    client.reply("GET", kReadyCheckPath, {404, "{}"});
    monitor->set_auto_accept(true);
    MonitorAccess::poll(*monitor);  // the switch's own look finds none; the next is due at 1.1
    client.reply("GET", kReadyCheckPath, {200, c.ready_check.dump()});
    if (by_event) {
        hand_over(phase_event("ReadyCheck"));
        settle();
    } else {
        at(1.1);
        MonitorAccess::poll(*monitor);
    }
    ASSERT_EQ(looks(), 2);
    const int expected = c.accepted ? 1 : 0;
    EXPECT_EQ(accepts(), expected);
    EXPECT_EQ(take_events(),
              c.accepted ? std::vector<std::string>{"log 已自动接受对局"} : std::vector<std::string>{});
    at(2.2);  // the same ready check, looked at again
    MonitorAccess::poll(*monitor);
    ASSERT_EQ(looks(), 3);
    EXPECT_EQ(accepts(), expected) << "nothing more is sent for the same ready check";

    client.reply("GET", kReadyCheckPath, {404, "{}"});  // it ended
    at(3.3);
    MonitorAccess::poll(*monitor);
    client.reply("GET", kReadyCheckPath,
                 {200, json{{"state", "InProgress"}, {"playerResponse", "None"}}.dump()});
    at(4.4);  // the next match's
    MonitorAccess::poll(*monitor);
    EXPECT_EQ(accepts(), expected + 1);
}

INSTANTIATE_TEST_SUITE_P(ReadyCheck, PlayersAnswer,
                         ::testing::Combine(::testing::ValuesIn(kAnswerCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AnnouncedByTheStream" : "SeenByALook");
                         });

// Session reads in trouble in the middle of champion select, with a target that waits for the cooldown:
// five that hang until their time-out, five refused at once, one or two answered 503. While the open
// stream carries the session, the client is plainly there: failed reads do not count toward the five
// that drop the connection, and one read without a session does not end champion select. A stream that
// is closed, or silent for longer than a read's time-out, vouches for nothing.
struct ReadTrouble {
    const char* name;
    int reads;
    enum { kHang, kRefused, kUnavailable } how;
    bool survives_a_vouching_stream;
};
enum class StreamState { kCarriesTheSession, kSilent, kClosed };

class TroubledReads : public EventStream,
                      public ::testing::WithParamInterface<std::tuple<ReadTrouble, StreamState>> {};

TEST_P(TroubledReads, KeepChampionSelectOnlyWhileTheStreamCarriesTheSession) {
    const auto [trouble, stream] = GetParam();
    MonitorAccess::poll(*monitor);  // connected; the names fail to load; the first read
    ASSERT_TRUE(request_at(0.10, 0));
    answer_at(0.10, 204);
    show({X, B, C, D}, A);  // swapped: the cooldown runs until 5.1 s
    ASSERT_TRUE(request_at(0.20, 1));
    ASSERT_EQ(state(), SwapState::kPending);
    if (stream != StreamState::kClosed) {
        MonitorAccess::stream_opened(*monitor);
    }
    const std::string session = session_event("Update", make_session({X, B, C, D}, A));
    const auto carry = [&] {
        if (stream == StreamState::kCarriesTheSession) {
            hand_over(session);
        }
    };
    if (trouble.how == ReadTrouble::kUnavailable) {
        client.reply("GET", kSessionPath, {503, ""});
    } else {
        ConnectorAccess::found(*lcu, "9", "local-token");  // nothing listens there
    }
    double t = 0.3;
    for (int read = 0; read < trouble.reads; ++read) {
        at(t - 0.1);
        carry();
        at(t);
        MonitorAccess::start_due(*monitor);
        if (trouble.how == ReadTrouble::kHang) {
            at(t + 4.9);  // the read fails at its time-out, the stream carrying the session meanwhile
            carry();
            at(t + 5.0);
        }
        ASSERT_TRUE(MonitorAccess::settle(*monitor));
        t = std::chrono::duration<double>(*MonitorAccess::next_read(*monitor) - time(0)).count();
    }
    const bool survives = stream == StreamState::kCarriesTheSession && trouble.survives_a_vouching_stream;
    EXPECT_EQ(MonitorAccess::in_champ_select(*monitor), survives);
    EXPECT_EQ(lcu->connected(), survives || trouble.how == ReadTrouble::kUnavailable);
    if (survives) {
        EXPECT_THAT(bench_ids(), ElementsAre(X, B, C, D));
        if (trouble.how != ReadTrouble::kHang) {  // after five hangs the target is long due
            EXPECT_EQ(state(), SwapState::kPending);
            EXPECT_EQ(MonitorAccess::pending_target(*monitor), (ChampionEntry{B, name_of(B)}));
        }
    }
}

const ReadTrouble kReadTroubles[] = {
    {"FiveHang", 5, ReadTrouble::kHang, true},
    {"FiveRefused", 5, ReadTrouble::kRefused, true},
    {"OneUnavailable", 1, ReadTrouble::kUnavailable, true},
    {"TwoUnavailable", 2, ReadTrouble::kUnavailable, false},
};

INSTANTIATE_TEST_SUITE_P(Reads, TroubledReads,
                         ::testing::Combine(::testing::ValuesIn(kReadTroubles),
                                            ::testing::Values(StreamState::kCarriesTheSession,
                                                              StreamState::kSilent, StreamState::kClosed)),
                         [](const auto& info) {
                             const StreamState stream = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) +
                                    (stream == StreamState::kCarriesTheSession ? "WhileTheStreamCarriesIt"
                                     : stream == StreamState::kSilent          ? "WhileTheStreamIsSilent"
                                                                               : "WithoutAStream");
                         });

// The local client has no event stream: it is asked for again after 1 s, then 2, 4, ... up to 30 s, while
// the session is read exactly as without a stream; a new connection asks at once.
TEST_F(EventStream, RefusedStreamIsAskedForLessAndLessOftenAndCostsNoRead) {
    MonitorAccess::leave_champ_select(*monitor);
    client.no_session();
    at(0.0);
    MonitorAccess::poll(*monitor);
    EXPECT_EQ(client.stream_attempts(), 1);
    std::vector<double> attempts{0.0};
    for (int tenth = 1; tenth <= 700; ++tenth) {
        at(tenth / 10.0);
        const int before = client.stream_attempts();
        MonitorAccess::poll(*monitor);
        if (client.stream_attempts() > before) {
            attempts.push_back(tenth / 10.0);
        }
    }
    EXPECT_THAT(attempts, ElementsAre(0.0, 1.0, 3.0, 7.0, 15.0, 31.0, 61.0));
    EXPECT_EQ(session_reads(), 71) << "one read a second, from 0 to 70 s";

    MonitorAccess::mark_disconnected(*monitor);
    at(71.0);  // the next read connects anew
    MonitorAccess::poll(*monitor);
    EXPECT_EQ(client.stream_attempts(), 8);
}

}  // namespace
}  // namespace kestrova::testing
