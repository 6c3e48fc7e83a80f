// The ready check on a fake clock: its own rhythm, when it is looked at at all, one accept per ready
// check, and the player's own answer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "monitor/parts/ready_check.h"
#include "part_fakes.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLook = "GET /lol-matchmaking/v1/ready-check";
constexpr const char* kAccept = "POST /lol-matchmaking/v1/ready-check/accept";
constexpr const char* kWaiting = R"({"state":"InProgress","playerResponse":"None"})";
constexpr const char* kNoReadyCheck = R"({"state":"Invalid"})";

class ReadyCheckTest : public ::testing::Test {
  protected:
    ReadyCheckTest() { ready_check.set_enabled(true); }

    // Moves the clock to the next look, and starts it.
    void look_when_due() {
        const std::optional<SteadyTime> due = ready_check.next_due();
        ASSERT_TRUE(due) << "no look is due";
        if (*due > time.now) {
            time.now = *due;
        }
        ready_check.start_due(time.now);
    }

    FakeClock time;
    RecordingExchanges out;
    FakeFacts facts;
    std::vector<std::string> logged;
    ReadyCheck ready_check{out, facts, time.clock(),
                           [this](const std::string& line) { logged.push_back(line); }};
};

struct WhenCase {
    std::string name;
    // A failing case is named, not dumped as bytes.
    friend void PrintTo(const WhenCase& c, std::ostream* os) { *os << c.name; }
    bool enabled = true;
    bool connected = true;
    bool in_champ_select = false;
    bool looks = true;
};

class WhenLooked : public ReadyCheckTest, public ::testing::WithParamInterface<WhenCase> {};

TEST_P(WhenLooked, OnlyWithTheSwitchOnConnectedAndOutsideChampionSelect) {
    const WhenCase& c = GetParam();
    ready_check.set_enabled(c.enabled);
    facts.is_connected = c.connected;
    facts.is_in_champ_select = c.in_champ_select;
    EXPECT_EQ(due_in(ready_check, time.now), c.looks ? std::optional(0ms) : std::nullopt);
    ready_check.phase_changed(true);  // nor when the stream announces one
    EXPECT_EQ(out.sent, c.looks ? std::vector<std::string>{kLook} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, WhenLooked,
                         ::testing::Values(WhenCase{"On", true, true, false, true},
                                           WhenCase{"SwitchOff", false, true, false, false},
                                           WhenCase{"NotConnected", true, false, false, false},
                                           WhenCase{"InChampionSelect", true, true, true, false}),
                         CaseName());

// What one look sends, and when the next look is due, for each answer.
struct LookCase {
    std::string name;
    // A failing case is named, not dumped as bytes.
    friend void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }
    long status;
    std::string body;
    // The accept's answer when one is sent.
    long accept_status = 0;
    std::vector<std::string> sent;
    std::vector<std::string> logged;
    bool accepted = false;
};

class OneLook : public ReadyCheckTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(OneLook, SendsAndWaitsASecond) {
    const LookCase& c = GetParam();
    look_when_due();
    out.answer(c.status, c.body);
    if (out.waiting() > 0) {
        EXPECT_EQ(ready_check.next_due(), std::nullopt) << "a look while the accept is under way";
        time.advance(30ms);
        out.answer(c.accept_status);
    }
    EXPECT_EQ(out.sent, c.sent);
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(ready_check.accepted(), c.accepted);
    EXPECT_EQ(due_in(ready_check, time.now), 1000ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLook,
    ::testing::Values(
        LookCase{"NoReadyCheck", 200, kNoReadyCheck, 0, {kLook}, {}, false},
        LookCase{"LookFailed", 0, "", 0, {kLook}, {}, false},
        LookCase{"WaitingIsAccepted", 200, kWaiting, 204, {kLook, kAccept}, {"已自动接受对局"}, true},
        LookCase{"RefusedAcceptIsNotLogged", 200, kWaiting, 500, {kLook, kAccept}, {}, false},
        LookCase{"PlayerAccepted",
                 200,
                 R"({"state":"InProgress","playerResponse":"Accepted"})",
                 0,
                 {kLook},
                 {},
                 true},
        LookCase{"PlayerDeclined",
                 200,
                 R"({"state":"InProgress","playerResponse":"Declined"})",
                 0,
                 {kLook},
                 {},
                 true}),
    CaseName());

TEST_F(ReadyCheckTest, OneAcceptPerReadyCheck) {
    look_when_due();
    out.answer(200, kWaiting);
    out.answer(204);
    for (int look = 0; look < 3; ++look) {
        look_when_due();
        out.answer(200, kWaiting);  // the client still shows it waiting
    }
    EXPECT_EQ(out.take_sent(), (std::vector<std::string>{kLook, kAccept, kLook, kLook, kLook}));

    // The next ready check is accepted again: after a look that found none, or a phase other than it, or a
    // lost connection.
    for (const auto& end : std::vector<std::function<void()>>{[&] {
                                                                  look_when_due();
                                                                  out.answer(200, kNoReadyCheck);
                                                              },
                                                              [&] { ready_check.phase_changed(false); },
                                                              [&] { ready_check.forget(); }}) {
        end();
        look_when_due();
        out.answer(200, kWaiting);
        out.answer(204);
        out.take_sent();
        ASSERT_TRUE(ready_check.accepted());
        look_when_due();
        out.answer(200, kWaiting);
        EXPECT_EQ(out.take_sent(), std::vector<std::string>{kLook});
    }
}

TEST_F(ReadyCheckTest, StreamAnnouncementLooksAtOnceOrRightAfterTheLookUnderWay) {
    look_when_due();
    out.answer(200, kNoReadyCheck);
    ASSERT_EQ(due_in(ready_check, time.now), 1000ms);
    time.advance(100ms);
    ready_check.phase_changed(true);
    EXPECT_EQ(out.take_sent(), (std::vector<std::string>{kLook, kLook})) << "not looked at when announced";

    ready_check.phase_changed(true);  // while that look is under way
    EXPECT_TRUE(out.take_sent().empty());
    out.answer(200, kNoReadyCheck);
    EXPECT_EQ(due_in(ready_check, time.now), 0ms) << "the announcement during the look was lost";
    look_when_due();
    out.answer(200, kNoReadyCheck);
    EXPECT_EQ(due_in(ready_check, time.now), 1000ms) << "the announcement was kept for more than one look";
}

TEST_F(ReadyCheckTest, TheSwitchLooksAtOnceAndOffSendsNoAccept) {
    look_when_due();
    out.answer(200, kNoReadyCheck);
    time.advance(200ms);
    ready_check.set_enabled(true);
    EXPECT_EQ(due_in(ready_check, time.now), 0ms);

    look_when_due();
    ready_check.set_enabled(false);  // while the look is under way
    out.answer(200, kWaiting);
    EXPECT_EQ(out.take_sent(), (std::vector<std::string>{kLook, kLook}));
}

}  // namespace
}  // namespace kestrova::testing
