// Reading the champion-select session, entering and leaving it, snapshots and the ready check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "eventually.h"
#include "swap_fixture.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;

// What one session object gives: the countdown, the user's champion, the bench and whether swaps are on.
struct ParseCase {
    // The name becomes the test's name through CaseName, and gtest wants such names unique within
    // the suite and made of letters, digits and underscores.
    const char* name;
    json session;
    // Whole seconds, cut down from the session's milliseconds: 42000 gives 42, 29999 gives 29 and
    // 999 gives 0. A time that is absent, text or a JSON float gives 0.
    int countdown;
    // The champion of the first team member whose cell is the user's, or 0 when no cell matches or
    // the matched champion id is not an integer.
    std::int64_t mine;
    // Ids in the order the session lists them, with duplicates kept. A member whose id is 0, null,
    // absent, text or a fraction is skipped, and the rest of the bench still counts.
    std::vector<std::int64_t> bench;
    // Read as true or false in the loose sense: 1 and the text "no" are true, while 0, the empty
    // text and an absent member are false.
    bool enabled;
};

// Takes the base by value, so kBase itself never changes. A merge patch goes into nested objects
// member by member and replaces anything else whole, arrays included; a null in the patch would
// remove the member.
json with(json base, const json& patch) {
    base.merge_patch(patch);
    return base;
}

// A complete session, in which cell 3 is the user's and holds 86, so a case that patches the timer
// still expects 86 and a bench of 22. The extra braces around the team and bench members make
// one-element arrays of objects; without them the parse would meet an object where it needs an
// array.
const json kBase = {{"timer", {{"adjustedTimeLeftInPhase", 42000}}},
                    {"localPlayerCellId", 3},
                    {"myTeam", {{{"cellId", 3}, {"championId", 86}}}},
                    {"benchChampions", {{{"championId", 22}}}},
                    {"benchEnabled", true}};

// gtest builds the fixture anew for each case, so no case sees the session another one stored.
class ParseCases : public SwapFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseCases, ReadTheSessionAsTheClientSendsIt) {
    const ParseCase& c = GetParam();
    // Hands the JSON straight to the parser, without a request or a turn of the loop. All four
    // results are then read from the monitor's own fields, so a case also shows that an absent
    // member ends as 0, empty or false.
    MonitorAccess::store_session(*monitor, c.session);
    EXPECT_EQ(MonitorAccess::countdown(*monitor), c.countdown);
    EXPECT_EQ(MonitorAccess::my_champion_id(*monitor), c.mine);
    std::vector<std::int64_t> bench;
    for (const auto& entry : MonitorAccess::bench(*monitor)) {
        bench.push_back(entry.id);
        // Each bench entry carries its name along with its id, so the names are looked up while
        // the session is stored.
        EXPECT_EQ(entry.name, name_of(entry.id));
    }
    EXPECT_EQ(bench, c.bench);
    EXPECT_EQ(MonitorAccess::bench_enabled(*monitor), c.enabled);
}

// The number's written form matters: the JSON library reads 5000.0 and 5e3 as floats, so both give
// 0 although their value is whole, and 18446744073709551615, too large for a signed 64-bit
// integer, gives 0 too. An empty or zero value where a container belongs, such as a timer of 0 or
// a bench of {}, counts as absent. An absent localPlayerCellId stands for -1 and so matches a
// member with cell -1, but a null one matches nothing, and a member without a cellId never
// matches, not even cell 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCases,
    ::testing::Values(
        ParseCase{"Typical", kBase, 42, 86, {22}, true},
        ParseCase{"OneMillisecondShortOf30s",
                  with(kBase, {{"timer", {{"adjustedTimeLeftInPhase", 29999}}}}),
                  29,
                  86,
                  {22},
                  true},
        ParseCase{
            "Exactly1000", with(kBase, {{"timer", {{"adjustedTimeLeftInPhase", 1000}}}}), 1, 86, {22}, true},
        ParseCase{
            "Below1000", with(kBase, {{"timer", {{"adjustedTimeLeftInPhase", 999}}}}), 0, 86, {22}, true},
        ParseCase{
            "Negative", with(kBase, {{"timer", {{"adjustedTimeLeftInPhase", -500}}}}), 0, 86, {22}, true},
        ParseCase{
            "Fraction", json::parse(R"({"timer":{"adjustedTimeLeftInPhase":5000.5}})"), 0, 0, {}, false},
        ParseCase{"WholeFloatCountsAsZero",
                  json::parse(R"({"timer":{"adjustedTimeLeftInPhase":5000.0}})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"Exponent", json::parse(R"({"timer":{"adjustedTimeLeftInPhase":5e3}})"), 0, 0, {}, false},
        ParseCase{"TextTimerValue",
                  json::parse(R"({"timer":{"adjustedTimeLeftInPhase":"5000"}})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"HugeTimer",
                  json::parse(R"({"timer":{"adjustedTimeLeftInPhase":18446744073709551615}})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"TimerFalseLike", json::parse(R"({"timer":0,"benchEnabled":1})"), 0, 0, {}, true},
        ParseCase{"TimerEmptyText", json::parse(R"({"timer":""})"), 0, 0, {}, false},
        ParseCase{"EmptySession", json::object(), 0, 0, {}, false},
        ParseCase{"BenchZerosAndAbsentSkipped",
                  json::parse(R"({"benchChampions":[{"championId":0},{"championId":86},{},{"championId":22},
                                  {"championId":null}]})"),
                  0,
                  0,
                  {86, 22},
                  false},
        ParseCase{"BenchDuplicatesKept",
                  json::parse(R"({"benchChampions":[{"championId":5},{"championId":5}]})"),
                  0,
                  0,
                  {5, 5},
                  false},
        ParseCase{
            "BenchIdNotInteger",
            json::parse(R"({"benchChampions":[{"championId":"86"},{"championId":1.5},{"championId":7}]})"),
            0,
            0,
            {7},
            false},
        ParseCase{"BenchFalseLike", json::parse(R"({"benchChampions":{}})"), 0, 0, {}, false},
        ParseCase{"FirstMatchingCellCounts",
                  json::parse(R"({"localPlayerCellId":1,"myTeam":[{"cellId":0,"championId":9},
                                  {"cellId":1,"championId":11},{"cellId":1,"championId":12}]})"),
                  0,
                  11,
                  {},
                  false},
        ParseCase{"MatchReachedBeforeABadMember",
                  json::parse(R"({"localPlayerCellId":1,"myTeam":[{"cellId":1,"championId":11},5]})"),
                  0,
                  11,
                  {},
                  false},
        ParseCase{"NoMatch",
                  json::parse(R"({"localPlayerCellId":4,"myTeam":[{"cellId":1,"championId":11}]})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"MemberWithoutCellNeverMatches",
                  json::parse(R"({"localPlayerCellId":0,"myTeam":[{"championId":11}]})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"AbsentCellIdMatchesMinusOne",
                  json::parse(R"({"myTeam":[{"cellId":-1,"championId":11}]})"),
                  0,
                  11,
                  {},
                  false},
        ParseCase{"CellIdNotIntegerMatchesNothing",
                  json::parse(R"({"localPlayerCellId":"1","myTeam":[{"cellId":"1","championId":11}]})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"NullLocalCellMatchesNothing",
                  json::parse(R"({"localPlayerCellId":null,"myTeam":[{"championId":11}]})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"MatchedChampionNullOrText",
                  json::parse(R"({"localPlayerCellId":1,"myTeam":[{"cellId":1,"championId":"11"}]})"),
                  0,
                  0,
                  {},
                  false},
        ParseCase{"BenchEnabledAbsent", json::parse(R"({})"), 0, 0, {}, false},
        ParseCase{"BenchEnabledOne", json::parse(R"({"benchEnabled":1})"), 0, 0, {}, true},
        ParseCase{"BenchEnabledZero", json::parse(R"({"benchEnabled":0})"), 0, 0, {}, false},
        ParseCase{"BenchEnabledText", json::parse(R"({"benchEnabled":"no"})"), 0, 0, {}, true},
        ParseCase{"BenchEnabledEmptyText", json::parse(R"({"benchEnabled":""})"), 0, 0, {}, false}),
    kestrova::testing::CaseName());

// Containers of the wrong kind: the parse fails with a readable error and changes nothing.
class BadSessions : public SwapFixture,
                    public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// The whole session must be read before the first field is stored. In BadBenchAfterGoodFields the
// timer of 1000 is good and would give 1, but the bench member null fails after it, and the
// countdown must still be the old one.
TEST_P(BadSessions, FailWithoutChangingAnyField) {
    const auto before = MonitorAccess::snapshot(*monitor);
    // Parsed outside the try block, so a mistake in a case's own JSON text is not taken for the
    // error the test waits for.
    const json session = json::parse(GetParam().second);
    try {
        MonitorAccess::store_session(*monitor, session);
        // Reached when nothing was thrown. FAIL records the failure and returns from the test; by
        // default it does not throw, so the catch below does not swallow it.
        FAIL() << "the parse should fail";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("选人会话格式错误"));
    }
    const auto after = MonitorAccess::snapshot(*monitor);
    EXPECT_EQ(after.countdown, before.countdown);
    EXPECT_EQ(after.available_champions, before.available_champions);
    EXPECT_EQ(after.my_champion_name, before.my_champion_name);
    EXPECT_EQ(after.bench_enabled, before.bench_enabled);
}

// These are the counterparts of the false-like values above: a non-empty value of the wrong kind
// is an error, not an absent member. Order counts in the team: the search meets the 5 before it
// gets to cell 1 and fails, whereas the same 5 behind the match is never looked at. The bench is
// read to its end, so a bad member after a good one still fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSessions,
    ::testing::Values(std::pair{"TimerTrueLikeNotObject", R"({"timer":5,"benchChampions":[]})"},
                      std::pair{"TimerArray", R"({"timer":[1]})"},
                      std::pair{"MyTeamObject", R"({"myTeam":{"a":1}})"},
                      std::pair{"MyTeamText", R"({"myTeam":"x"})"},
                      std::pair{"MyTeamMemberNotObjectBeforeMatch",
                                R"({"localPlayerCellId":1,"myTeam":[5,{"cellId":1,"championId":2}]})"},
                      std::pair{"BenchTrueLikeNotArray", R"({"benchChampions":true})"},
                      std::pair{"BenchMemberNotObject", R"({"benchChampions":[{"championId":1},2]})"},
                      std::pair{"BadBenchAfterGoodFields",
                                R"({"timer":{"adjustedTimeLeftInPhase":1000},"benchChampions":[null]})"}),
    [](const auto& test) { return std::string(test.param.first); });

// The fixture starts inside champion select, so leaving comes first. The fields are checked before
// entering again, and the events are taken once at the end, which proves that all of leaving is
// reported before any of entering, with the state change ahead of the log line both times.
TEST_F(SwapFixture, EnteringAndLeavingReportInOrderAndResetTheFields) {
    MonitorAccess::leave_champ_select(*monitor);
    EXPECT_EQ(MonitorAccess::bench(*monitor), std::vector<ChampionEntry>{});
    EXPECT_EQ(MonitorAccess::countdown(*monitor), 0);
    EXPECT_FALSE(MonitorAccess::bench_enabled(*monitor));
    EXPECT_EQ(MonitorAccess::my_champion_id(*monitor), 0);
    MonitorAccess::enter_champ_select(*monitor);
    EXPECT_THAT(take_all_events(), ElementsAre("state IDLE", "log 选人阶段结束", "leave", "state READY",
                                               "log 进入选人阶段", "enter"));
}

TEST_F(SwapFixture, SnapshotOutsideChampionSelect) {
    MonitorAccess::leave_champ_select(*monitor);
    const StateSnapshot s = MonitorAccess::snapshot(*monitor);
    EXPECT_FALSE(s.in_champ_select);
    EXPECT_TRUE(s.available_champions.empty());
    EXPECT_FALSE(s.pending_target);
    EXPECT_FALSE(s.display_target);
    EXPECT_EQ(s.state, SwapState::kIdle);
    EXPECT_EQ(s.countdown, 0);
    // With no champion held the name is empty, not a name or number made from id 0.
    EXPECT_EQ(s.my_champion_name, "");
    EXPECT_FALSE(s.bench_enabled);
    EXPECT_FALSE(s.cooldown_ends);
}

TEST_F(SwapFixture, SnapshotIsACopy) {
    // A swap under way fills both optional targets, so there is something to alter in the copy
    // below.
    request_at(0.1, 1);
    StateSnapshot s = MonitorAccess::snapshot(*monitor);
    EXPECT_TRUE(s.in_champ_select);
    EXPECT_EQ(s.state, SwapState::kSwapping);
    EXPECT_EQ(s.my_champion_name, name_of(X));
    EXPECT_EQ(s.pending_target, (ChampionEntry{B, name_of(B)}));
    EXPECT_EQ(s.display_target, (ChampionEntry{B, name_of(B)}));
    EXPECT_EQ(s.countdown, 60);
    // Changes an element of the list and the inside of an optional, the two places where a
    // snapshot that shared data with the monitor would show it. The second snapshot must still
    // give the old values.
    s.available_champions[0].name = "changed";
    s.pending_target->id = 1;
    const StateSnapshot again = MonitorAccess::snapshot(*monitor);
    EXPECT_EQ(again.available_champions[0].name, name_of(A));
    EXPECT_EQ(again.pending_target->id, B);
}

// The ready check, against the local client, looked at by the loop on the test's clock.
class ReadyCheck : public SwapFixture {
  protected:
    // Connected outside champion select: the loop takes up the connection (the names fail to load) and
    // finds no session.
    ReadyCheck() {
        // The fixture begins in champion select, where no ready check is looked at. The turn at
        // 0.1 uses up the connection's own work, and take_events empties its reports, so a test
        // sees just the events it causes itself.
        MonitorAccess::leave_champ_select(*monitor);
        client.no_session();
        poll_at(0.1);
        take_events();
    }
    // The loop's turn at `t`: what is due starts and every answer is handled.
    void poll_at(double t) {
        // The clock is set before the turn, since the loop decides by it what is due. No test
        // sleeps to let a second pass.
        at(t);
        MonitorAccess::poll(*monitor);
    }
    // The answer stays in place until it is replaced, so every later look gets the same state.
    void ready_check(const std::string& state) {
        client.reply("GET", kReadyCheckPath, {200, json{{"state", state}}.dump()});
    }
    void accept_answers(int status) { client.reply("POST", kAcceptPath, {status, ""}); }
    // Counts from the start of the test and is never reset, so the tests compare running totals.
    int looks() { return client.count("GET", kReadyCheckPath); }
    int accepts() { return client.count("POST", kAcceptPath); }

    static constexpr const char* kReadyCheckPath = "/lol-matchmaking/v1/ready-check";
    static constexpr const char* kAcceptPath = "/lol-matchmaking/v1/ready-check/accept";
};

TEST_F(ReadyCheck, SwitchOffMakesNoRequestAtAll) {
    // The ready check is there and could be accepted, so the zeros below come from the switch
    // alone.
    ready_check("InProgress");
    accept_answers(204);
    for (const double t : {1.1, 2.1, 3.1}) {
        poll_at(t);
    }
    // One read at 0.1 in the constructor and one each at 1.1, 2.1 and 3.1.
    EXPECT_EQ(client.count("GET", "/lol-champ-select/v1/session"), 4);  // the loop did run
    EXPECT_EQ(looks(), 0);
    EXPECT_EQ(accepts(), 0);
}

// Only a connected client outside champion select can have a ready check to accept.
TEST_F(ReadyCheck, NotLookedAtInChampionSelectNorWithoutTheClient) {
    ready_check("InProgress");
    accept_answers(204);
    monitor->set_auto_accept(true);
    MonitorAccess::enter_champ_select(*monitor);
    show({A, B}, X);
    poll_at(1.1);
    poll_at(2.1);
    EXPECT_EQ(looks(), 0);

    client.no_session();
    poll_at(3.1);  // the session read ends champion select; the ready check is looked at right after
    EXPECT_EQ(looks(), 1);

    // The lockfile has to go as well as the connection: with it in place the loop would connect
    // again at a later turn and look once more.
    client.remove_lockfile();
    lcu->reset();
    MonitorAccess::mark_disconnected(*monitor);
    for (const double t : {5.1, 8.1, 11.1}) {
        poll_at(t);
    }
    EXPECT_EQ(looks(), 1);
}

// Looked at every second, counted from the last look's answer, and accepted once.
TEST_F(ReadyCheck, OneAcceptPerReadyCheck) {
    ready_check("InProgress");
    accept_answers(204);
    monitor->set_auto_accept(true);
    poll_at(0.5);  // the switch asks for a look at once
    EXPECT_EQ(looks(), 1);
    EXPECT_EQ(accepts(), 1);
    EXPECT_THAT(take_events(), ElementsAre("log 已自动接受对局"));
    // The look at 0.5 makes the next one due at 1.5, so 1.4 is too early. The looks at 1.5 and 2.5
    // bring the total to 3 and still find the ready check in progress, but the accepted flag holds
    // back a second accept.
    poll_at(1.4);
    EXPECT_EQ(looks(), 1);
    poll_at(1.5);
    poll_at(2.5);
    EXPECT_EQ(looks(), 3);
    EXPECT_EQ(accepts(), 1);
    EXPECT_TRUE(take_events().empty());

    // Any look that finds a state like this one, no longer in progress, clears the flag. Without
    // that step the next match's ready check would be taken for the one already accepted.
    ready_check("Accepted");
    poll_at(3.5);
    EXPECT_FALSE(MonitorAccess::ready_check_accepted(*monitor));
    ready_check("InProgress");  // the next match's ready check
    poll_at(4.5);
    EXPECT_EQ(accepts(), 2);
}

TEST_F(ReadyCheck, FailedAcceptIsPostedAgainAtTheNextLook) {
    ready_check("InProgress");
    accept_answers(500);
    monitor->set_auto_accept(true);
    poll_at(0.5);
    // The 500 leaves the flag unset and logs nothing, so the look at 1.5 posts again. The 200 at
    // 2.5 makes the third accept and sets the flag, and the look at 3.5 posts nothing.
    poll_at(1.5);
    EXPECT_EQ(accepts(), 2);
    EXPECT_TRUE(take_events().empty());
    accept_answers(200);
    poll_at(2.5);
    poll_at(3.5);
    EXPECT_EQ(accepts(), 3);
    EXPECT_THAT(take_events(), ElementsAre("log 已自动接受对局"));
}

// The ready check's answer comes in the turn in which the window asks the monitor to stop: no accept
// leaves after the close.
TEST_F(ReadyCheck, AnswerThatComesWithTheStopSendsNoAccept) {
    ready_check("InProgress");
    accept_answers(204);
    monitor->set_auto_accept(true);
    // Holding the answer fixes the order of events. The look is started without waiting for its
    // end, the stop is asked for once the client has the request, and the answer is let go after
    // that; released earlier, it could be handled before the stop and send the accept.
    client.hold("GET", kReadyCheckPath);
    at(0.5);
    MonitorAccess::start_due(*monitor);
    ASSERT_TRUE(eventually([&] { return client.waiting() == 1; }));
    MonitorAccess::ask_to_stop(*monitor);
    client.release();
    ASSERT_TRUE(MonitorAccess::settle(*monitor));
    EXPECT_EQ(looks(), 1);
    EXPECT_EQ(accepts(), 0);
}

TEST_F(ReadyCheck, OffAndOnAgainRearmsAndLooksAtOnce) {
    ready_check("InProgress");
    accept_answers(204);
    monitor->set_auto_accept(true);
    poll_at(0.5);
    ASSERT_TRUE(MonitorAccess::ready_check_accepted(*monitor));
    monitor->set_auto_accept(false);
    // The switch takes effect when the loop runs its intents. Running them here, without a whole
    // turn, lets the cleared flag be seen before the switch goes on again.
    MonitorAccess::run_intents(*monitor);
    EXPECT_FALSE(MonitorAccess::ready_check_accepted(*monitor));
    monitor->set_auto_accept(true);
    poll_at(0.6);  // before the look that was due at 1.5
    EXPECT_EQ(looks(), 2);
    EXPECT_EQ(accepts(), 2);
}

TEST_F(ReadyCheck, NoReadyCheckOrLostConnectionClearsTheFlag) {
    ready_check("InProgress");
    accept_answers(204);
    monitor->set_auto_accept(true);
    poll_at(0.5);
    ASSERT_TRUE(MonitorAccess::ready_check_accepted(*monitor));
    // A 404 means there is no ready check, and it clears the flag as a changed state does. The
    // look at 2.5 then accepts anew, which sets the flag again for the second half of the test.
    client.reply("GET", kReadyCheckPath, {404, "{}"});
    poll_at(1.5);
    EXPECT_FALSE(MonitorAccess::ready_check_accepted(*monitor));
    ready_check("InProgress");
    poll_at(2.5);
    ASSERT_TRUE(MonitorAccess::ready_check_accepted(*monitor));
    // The flag falls with the connection itself, with no further turn of the loop, so a ready
    // check met after connecting again can be accepted.
    MonitorAccess::mark_disconnected(*monitor);
    EXPECT_FALSE(MonitorAccess::ready_check_accepted(*monitor));
}

}  // namespace
}  // namespace kestrova::testing
