// The session reads on a fake clock: when the next read (or search for the client) is due after each
// kind of answer, and what a failing read makes of the connection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "monitor/parts/session_reads.h"
#include "part_fakes.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;
using Gate = SessionReads::Host::Gate;

constexpr const char* kRead = "GET /lol-champ-select/v1/session";
constexpr const char* kASession = R"({"myTeam":[],"benchChampions":[]})";

// Records what the reads tell the monitor and, like the monitor, forgets the connection when it is lost.
struct RecordingHost final : SessionReads::Host {
    Gate gate = Gate::kRead;
    SessionReads* reads = nullptr;
    std::vector<std::string> told;

    Gate find_client() override {
        if (gate == Gate::kNoClient) {
            reads->forget();
        }
        return gate;
    }
    void session_read(const nlohmann::json&) override { told.push_back("session"); }
    void session_gone() override { told.push_back("gone"); }
    void connection_lost(const std::string& line) override {
        told.push_back("lost: " + line);
        reads->forget();
    }
};

class SessionReadsTest : public ::testing::Test {
  protected:
    SessionReadsTest() { host.reads = &reads; }

    // Moves the clock to when the next read is due, and starts it.
    void read_when_due() {
        const std::optional<SteadyTime> due = reads.next_due();
        ASSERT_TRUE(due);
        if (*due > time.now) {
            time.now = *due;
        }
        reads.start_due(time.now);
    }

    FakeClock time;
    RecordingExchanges out;
    FakeFacts facts;
    RecordingHost host;
    SessionReads reads{out, host, facts, time.clock()};
};

struct ReadCase {
    std::string name;
    // A failing case is named, not dumped as bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
    Gate gate = Gate::kRead;
    bool in_champ_select = false;
    bool stream_vouches = false;
    // The status of each read's answer in turn (200 with a session; 404: none).
    std::vector<long> answers;
    std::chrono::milliseconds next_in;
    std::vector<std::string> told;
};

class ReadCadence : public SessionReadsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCadence, NextReadFollowsTheAnswer) {
    const ReadCase& c = GetParam();
    host.gate = c.gate;
    facts.is_in_champ_select = c.in_champ_select;
    facts.does_stream_vouch = c.stream_vouches;
    if (c.answers.empty()) {
        read_when_due();
        EXPECT_TRUE(out.take_sent().empty()) << "a read left without a client";
    }
    for (const long status : c.answers) {
        read_when_due();
        ASSERT_EQ(out.take_sent(), std::vector<std::string>{kRead});
        EXPECT_EQ(due_in(reads, time.now), std::nullopt) << "a second read while one is under way";
        out.answer(status, status == 200 ? kASession : "");
    }
    EXPECT_EQ(due_in(reads, time.now), c.next_in);
    EXPECT_EQ(host.told, c.told);
}

const std::string kTimedOut = "lost: 客户端连接中断，正在重新连接...";
const std::string kRefused = "lost: 客户端认证已失效，正在重新连接...";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCadence,
    ::testing::Values(
        ReadCase{"NoClientSearchesAgainAfterThreeSeconds", Gate::kNoClient, false, false, {}, 3000ms, {}},
        ReadCase{"NoSessionReadsAgainAfterASecond", Gate::kRead, false, false, {404}, 1000ms, {}},
        ReadCase{"SessionEndsChampionSelect", Gate::kRead, true, false, {404}, 1000ms, {"gone"}},
        ReadCase{
            "InChampionSelectReadsEveryFifthOfASecond", Gate::kRead, true, false, {200}, 200ms, {"session"}},
        ReadCase{"FailureReadsAgainAfterASecond", Gate::kRead, false, false, {0}, 1000ms, {}},
        ReadCase{"FourFailuresKeepTheConnection", Gate::kRead, false, false, {0, 0, 0, 0}, 1000ms, {}},
        ReadCase{
            "FifthFailureReconnectsSoon", Gate::kRead, false, false, {0, 0, 0, 0, 0}, 200ms, {kTimedOut}},
        ReadCase{"AnAnswerStartsTheFailuresAnew",
                 Gate::kRead,
                 false,
                 false,
                 {0, 0, 0, 0, 404, 0, 0, 0, 0},
                 1000ms,
                 {}},
        ReadCase{"CountStartsAnewAfterAReconnect",
                 Gate::kRead,
                 false,
                 false,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0},
                 1000ms,
                 {kTimedOut}},
        ReadCase{"RefusedTokenReconnectsSoon", Gate::kRead, true, false, {401}, 200ms, {kRefused}},
        ReadCase{"FailuresWhileTheStreamVouchesKeepTheConnection",
                 Gate::kRead,
                 false,
                 true,
                 {0, 0, 0, 0, 0, 0},
                 1000ms,
                 {}},
        ReadCase{
            "OneSessionlessReadWhileTheStreamVouchesIsPassedOver", Gate::kRead, true, true, {404}, 200ms, {}},
        ReadCase{"TheSecondSessionlessReadCounts", Gate::kRead, true, true, {404, 404}, 1000ms, {"gone"}},
        ReadCase{
            "AReadWithASessionEndsTheExcuse", Gate::kRead, true, true, {404, 200, 404}, 200ms, {"session"}}),
    CaseName());

TEST_F(SessionReadsTest, NamesHoldTheReadBackUntilTheyCome) {
    host.gate = Gate::kHeld;
    read_when_due();
    EXPECT_TRUE(out.take_sent().empty());
    facts.are_names_loading = true;
    EXPECT_EQ(reads.next_due(), std::nullopt);

    facts.are_names_loading = false;
    host.gate = Gate::kRead;
    time.advance(700ms);
    reads.read_at(time.now);
    EXPECT_EQ(due_in(reads, time.now), 0ms);
    read_when_due();
    EXPECT_EQ(out.take_sent(), std::vector<std::string>{kRead});
}

// Each (re)open of the event stream asks for a read at once, off the rhythm, and only one.
TEST_F(SessionReadsTest, EveryStreamOpenReadsAtOnce) {
    for (int open = 0; open < 3; ++open) {
        read_when_due();
        out.answer(404);
        ASSERT_EQ(due_in(reads, time.now), 1000ms);
        time.advance(300ms);
        reads.resync();
        EXPECT_EQ(due_in(reads, time.now), 0ms) << "open " << open;
        reads.start_due(time.now);
        out.answer(404);
        EXPECT_EQ(due_in(reads, time.now), 1000ms) << "the resync was wanted again";
    }
    EXPECT_EQ(out.take_sent().size(), 6u);
}

// A resync asked while the connection is dropped is the old stream's: the new connection reads on its
// rhythm.
TEST_F(SessionReadsTest, ForgettingDropsAResyncAndTheReadUnderWay) {
    read_when_due();
    reads.resync();
    reads.forget();
    EXPECT_EQ(due_in(reads, time.now), 0ms) << "a read lost with the connection blocks the next";
    reads.read_at(time.now + 3000ms);
    reads.resync();
    reads.forget();
    EXPECT_EQ(due_in(reads, time.now), 3000ms);
}

TEST_F(SessionReadsTest, SessionEventDuringAReadWinsOverItsAnswer) {
    facts.is_in_champ_select = true;
    read_when_due();
    reads.session_event(time.now);
    time.advance(50ms);
    out.answer(200, kASession);
    EXPECT_TRUE(host.told.empty()) << "an older session was applied over the event's";
    EXPECT_EQ(due_in(reads, time.now), 200ms);
}

// A session event brings the next read to champion select's pace at once, and never puts it off.
TEST_F(SessionReadsTest, SessionEventSetsTheChampionSelectPace) {
    read_when_due();
    out.answer(404);
    ASSERT_EQ(due_in(reads, time.now), 1000ms);
    time.advance(100ms);
    reads.session_event(time.now);
    EXPECT_EQ(due_in(reads, time.now), 200ms);
    time.advance(150ms);
    reads.session_event(time.now);
    EXPECT_EQ(due_in(reads, time.now), 50ms) << "a second event put the read off";
    reads.session_event(std::nullopt);
    EXPECT_EQ(due_in(reads, time.now), 50ms);
}

}  // namespace
}  // namespace kestrova::testing
