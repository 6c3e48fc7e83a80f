// The matchmaking and champion select flow as the connector sees it: phases, the ready check, the
// session, bench swaps and teammates, and the automatic ARAM loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "case_name.h"
#include "sim_fixture.h"

namespace kestrova::sim::harness {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kReadyCheck = "/lol-matchmaking/v1/ready-check";
constexpr const char* kAccept = "/lol-matchmaking/v1/ready-check/accept";

// Puts the id at the end of the path, where the simulator expects a number: 86 asks for champion
// 86, while a word there is answered 400.
std::string swap_path(int champion) {
    return "/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion);
}

// Sets up no champion select of its own: a test starts with neither a session nor a ready check
// and brings about the phase it needs through control(). The helpers read the session again on
// every call, so they show the latest state and need a running champion select.
class ClientSimFlow : public SimulatorTest {
  protected:
    // A teammate's cell (not the user's).
    int teammate_cell() {
        // The session is kept in a local variable because the loop walks a reference into it;
        // looping over session()["myTeam"] directly would leave that reference pointing into a
        // destroyed temporary.
        const nlohmann::json s = session();
        for (const auto& member : s["myTeam"]) {
            if (member["cellId"] != s["localPlayerCellId"]) {
                return member["cellId"];
            }
        }
        // Reached when the user is the only member; no real cell is expected to match it.
        return -1;
    }
    int champion_in(int cell) {
        const nlohmann::json s = session();
        for (const auto& member : s["myTeam"]) {
            if (member["cellId"] == cell) {
                return member["championId"];
            }
        }
        // Zero for a cell that no member has, so a wrong cell makes a comparison fail instead of
        // throwing.
        return 0;
    }
};

TEST_F(ClientSimFlow, EachPhaseAnswersSessionAndReadyCheckLikeTheClient) {
    struct Case {
        const char* phase;
        int session_status;
        int ready_check_status;
        const char* ready_state;
    };
    // The session exists in champion select alone and the ready check in its own phase alone;
    // everywhere else the endpoint answers 404. The empty ready_state of the other rows is never
    // compared.
    const std::vector<Case> cases = {
        {"idle", 404, 404, ""},
        {"ready-check", 404, 200, "InProgress"},
        {"champ-select", 200, 404, ""},
        {"in-game", 404, 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        control().set_phase(c.phase);
        EXPECT_EQ(control().state()["phase"], c.phase);
        EXPECT_EQ(connector.get(kSession).status, c.session_status);
        const kestrova::GetResult ready = connector.get(kReadyCheck);
        EXPECT_EQ(ready.status, c.ready_check_status);
        if (ready.status == 200) {
            ASSERT_TRUE(ready.data);
            // The default keeps a missing key from throwing: the comparison with "InProgress" then
            // fails with a readable message.
            EXPECT_EQ(ready.data->value("state", ""), c.ready_state);
        }
    }
}

TEST_F(ClientSimFlow, AcceptingTheReadyCheckMarksItAccepted) {
    const kestrova::PostResult nothing_to_accept = connector.post(kAccept);
    EXPECT_FALSE(nothing_to_accept.ok);
    EXPECT_EQ(nothing_to_accept.status, 404);

    control().set_phase("ready-check");
    const kestrova::PostResult accepted = connector.post(kAccept);
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.status, 204);
    const kestrova::GetResult ready = connector.get(kReadyCheck);
    ASSERT_TRUE(ready.data);
    // As the real client: open until it ends, the answer in playerResponse.
    EXPECT_EQ(ready.data->value("state", ""), "InProgress");
    EXPECT_EQ(ready.data->value("playerResponse", ""), "Accepted");
    EXPECT_TRUE(sim.wait_for_line("ready check accepted", std::chrono::seconds(10)));
}

// The player answers in the client's own window: a decline stands, and the accept endpoint is refused.
TEST_F(ClientSimFlow, ThePlayersOwnAnswerShowsInTheReadyCheck) {
    // Sent with send(), which hands back the status of a refused command. The player's command
    // gets 409 here, while the accept endpoint answers 404 when there is no ready check.
    EXPECT_EQ(control().send("POST", "/player", R"({"action":"decline"})").status, 409) << "no ready check";
    control().set_phase("ready-check");
    EXPECT_EQ(connector.get(kReadyCheck).data->value("playerResponse", ""), "None");
    control().post("/player", {{"action", "decline"}});
    const kestrova::GetResult ready = connector.get(kReadyCheck);
    ASSERT_TRUE(ready.data);
    EXPECT_EQ(ready.data->value("state", ""), "InProgress");
    EXPECT_EQ(ready.data->value("playerResponse", ""), "Declined");
    // A decline is final: the ready check is still in progress, so the endpoint exists, but the
    // answer cannot be changed any more and the request gets 409.
    EXPECT_EQ(connector.post(kAccept).status, 409);
    EXPECT_EQ(control().send("POST", "/player", R"({"action":"accept"})").status, 409) << "answered already";
    EXPECT_TRUE(sim.wait_for_line("ready check declined by the player", std::chrono::seconds(10)));
}

// A player who declines as the ready check pops: it is declined from its first sight on.
TEST_F(ClientSimFlow, ReadyCheckDeclinedAsItOpensRefusesEveryAccept) {
    control().post("/phase", {{"phase", "ready-check"}, {"player", "decline"}});
    // Read before any other request and already "Declined", so a companion that polls never gets
    // to see an unanswered "None".
    EXPECT_EQ(control().state()["ready_check"]["playerResponse"], "Declined");
    EXPECT_EQ(connector.get(kReadyCheck).data->value("playerResponse", ""), "Declined");
    EXPECT_EQ(connector.post(kAccept).status, 409);
    EXPECT_TRUE(
        sim.wait_for_line("ready check declined by the player as it opened", std::chrono::seconds(10)));
    // The player's answer goes only with the phase that has a ready check to answer; together with
    // "idle" the whole command is refused.
    EXPECT_EQ(control().send("POST", "/phase", R"({"phase":"idle","player":"decline"})").status, 400);
}

// The record of what the client did, against which a soak checks a companion's requests: swaps by
// whoever carried them out, the session after each change that touched the user or the bench, and each
// ready check with the player's answer and its end.
TEST_F(ClientSimFlow, HistoryRecordsWhatTheClientDid) {
    // The stamps are microseconds and need 64 bits: a 32-bit int would overflow after about 2147
    // seconds, some 36 minutes.
    const auto us = [](const nlohmann::json& value) { return value.get<long long>(); };
    control().set_phase("ready-check");
    ASSERT_EQ(connector.post(kAccept).status, 204);
    // Asking for the ready check again ends the accepted one and opens a second, which is how the
    // history comes to hold two of them, the first ended no later than the second opened.
    control().post("/phase", {{"phase", "ready-check"}, {"player", "decline"}});
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    // The reroll puts the teammate's old champion on the bench, which grows from two to three.
    control().post("/teammate", {{"action", "reroll"}});
    ASSERT_EQ(connector.post(swap_path(86)).status, 204);
    control().post("/player", {{"action", "swap"}, {"champion", 22}});
    ASSERT_EQ(connector.post(swap_path(157157)).status, 400);  // refused: nothing carried out
    control().set_phase("idle");

    const nlohmann::json history = control().get("/history");
    const auto& checks = history["ready_checks"];
    ASSERT_EQ(checks.size(), 2u) << checks;
    EXPECT_EQ(checks[0]["response"], "Accepted");
    EXPECT_EQ(checks[1]["response"], "Declined");
    for (const auto& check : checks) {
        SCOPED_TRACE(check.dump());
        EXPECT_LE(us(check["opened_us"]), us(check["answered_us"]));
        EXPECT_LE(us(check["answered_us"]), us(check["ended_us"]));
    }
    EXPECT_LE(us(checks[0]["ended_us"]), us(checks[1]["opened_us"]));

    // The swap to 157157 was refused, so it leaves no entry; the two others differ in "by", which
    // tells a request to the endpoint from a swap the player made.
    const auto& swaps = history["swaps"];
    ASSERT_EQ(swaps.size(), 2u) << swaps;
    EXPECT_EQ(swaps[0]["champion"], 86);
    EXPECT_EQ(swaps[0]["by"], "request");
    EXPECT_EQ(swaps[1]["champion"], 22);
    EXPECT_EQ(swaps[1]["by"], "hand");

    // Outside champion select, the champion select as shaped, the reroll that grew the bench, the two
    // swaps, and outside again; each later than the one before.
    std::vector<nlohmann::json> sessions;
    for (const auto& entry : history["sessions"]) {
        // select is checked first because entries outside champion select have none. The match is
        // exact, so the state after the reroll, with three on the bench, does not restart the
        // list. The two numbers in braces make a JSON array.
        if (!entry["select"].is_null() && entry["champion"] == 103 &&
            entry["bench"] == nlohmann::json{22, 86}) {
            sessions.clear();  // the shaped champion select starts here
        }
        sessions.push_back(entry);
    }
    // With x for the rerolled champion, the user and bench go from 103 with 22, 86 to 103 with 22,
    // 86, x, then 86 with 22, 103, x, then 22 with 86, 103, x. Leaving champion select adds the
    // fifth entry.
    ASSERT_EQ(sessions.size(), 5u) << history["sessions"];
    EXPECT_EQ(sessions[1]["champion"], 103);
    EXPECT_EQ(sessions[1]["bench"].size(), 3u);
    EXPECT_EQ(sessions[2]["champion"], 86);
    EXPECT_EQ(sessions[3]["champion"], 22);
    EXPECT_EQ(sessions[3]["bench"][0], 86);
    EXPECT_TRUE(sessions[4]["select"].is_null());
    for (size_t i = 1; i < sessions.size(); ++i) {
        EXPECT_LE(us(sessions[i - 1]["at_us"]), us(sessions[i]["at_us"]));
    }
    // Ties the two lists together: the session entry for the first swap lies between the two
    // swaps, so a reader can tell which change belongs to which swap.
    EXPECT_LE(us(swaps[0]["at_us"]), us(sessions[2]["at_us"]));
    EXPECT_LE(us(sessions[2]["at_us"]), us(swaps[1]["at_us"]));

    control().send("DELETE", "/history");
    const nlohmann::json cleared = control().get("/history");
    EXPECT_TRUE(cleared["swaps"].empty());
    EXPECT_TRUE(cleared["ready_checks"].empty());
}

TEST_F(ClientSimFlow, SessionHasTheFieldsTheCompanionReadsAndCountsDown) {
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}, {"time_left_ms", 30000}});

    const nlohmann::json s = session();
    ASSERT_TRUE(s["timer"]["adjustedTimeLeftInPhase"].is_number_integer()) << s;
    const int first_left = s["timer"]["adjustedTimeLeftInPhase"];
    // Some of the 30000 ms has passed by the time of the read, so a range is checked and not the
    // exact number.
    EXPECT_GT(first_left, 0);
    EXPECT_LE(first_left, 30000);
    ASSERT_TRUE(s["localPlayerCellId"].is_number_integer());
    ASSERT_EQ(s["myTeam"].size(), 5u);
    // A set drops duplicates, so five members and five entries mean that no cell is used twice.
    std::set<int> cells;
    for (const auto& member : s["myTeam"]) {
        ASSERT_TRUE(member["cellId"].is_number_integer() && member["championId"].is_number_integer())
            << member;
        cells.insert(member["cellId"].get<int>());
    }
    EXPECT_EQ(cells.size(), 5u);
    EXPECT_TRUE(cells.count(s["localPlayerCellId"]));
    EXPECT_EQ(my_champion(), 103);
    EXPECT_THAT(bench(), ElementsAre(22, 86));
    EXPECT_EQ(s["benchEnabled"], true);

    // Polls because two reads close together may fall within the same millisecond and show the
    // same time left.
    EXPECT_TRUE(
        eventually([&] { return session()["timer"]["adjustedTimeLeftInPhase"].get<int>() < first_left; }));
}

TEST_F(ClientSimFlow, BenchSwapTradesTheUsersChampionIntoTheTakenSlot) {
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86, 157}}});

    const kestrova::PostResult result = connector.post(swap_path(86));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 204);
    EXPECT_EQ(my_champion(), 86);
    // The swap is an exchange in place: 86 leaves the middle slot and 103 goes into it, while 22
    // and 157 keep theirs.
    EXPECT_THAT(bench(), ElementsAre(22, 103, 157));
    EXPECT_TRUE(sim.wait_for_line("swap to 盖伦 (Garen): done", std::chrono::seconds(10)));
}

TEST_F(ClientSimFlow, RefusedSwapsAnswerAnErrorAndChangeNothing) {
    struct Case {
        const char* name;
        const char* phase;
        std::string path;
        int status;
    };
    const std::vector<Case> cases = {
        {"champion not on the bench", "champ-select", swap_path(157), 400},
        {"champion id not a number", "champ-select", "/lol-champ-select/v1/session/bench/swap/ashe", 400},
        {"no champion select", "in-game", swap_path(22), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes through champion select first, also the one that ends up in game, so
        // that one is refused because of the phase although 22 was on the bench just before.
        control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
        if (std::string(c.phase) != "champ-select") {
            control().set_phase(c.phase);  // entering champion select again would start a new one
        }
        const kestrova::PostResult result = connector.post(c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        ASSERT_TRUE(result.body);
        EXPECT_TRUE((*result.body)["message"].is_string()) << *result.body;
        // The session can be read in champion select only; in game it is answered 404 and there is
        // no champion or bench to compare.
        if (std::string(c.phase) == "champ-select") {
            EXPECT_EQ(my_champion(), 103);
            EXPECT_THAT(bench(), ElementsAre(22, 86));
        }
    }
}

TEST_F(ClientSimFlow, CooldownRefusesTheNextSwapUntilLifted) {
    control().post("/settings", {{"swap_cooldown_ms", 600000}});
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});

    EXPECT_TRUE(connector.post(swap_path(22)).ok);
    // 86 is on the bench, so nothing but the cooldown can refuse it. At ten minutes it cannot run
    // out before this request.
    const kestrova::PostResult refused = connector.post(swap_path(86));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 409);
    ASSERT_TRUE(refused.body);
    EXPECT_THAT((*refused.body)["message"].get<std::string>(), ::testing::HasSubstr("cooldown"));
    EXPECT_EQ(my_champion(), 22);

    // A new setting applies to the cooldown already running: zero ends it at once, and the next
    // swap passes without waiting.
    control().post("/settings", {{"swap_cooldown_ms", 0}});
    EXPECT_TRUE(connector.post(swap_path(86)).ok);
    EXPECT_EQ(my_champion(), 86);
}

TEST_F(ClientSimFlow, PlayerSwapByHandTradesChampionsAndStartsTheCooldown) {
    control().post("/settings", {{"swap_cooldown_ms", 600000}});
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86, 157}}});

    EXPECT_EQ(control().post("/player", {{"action", "swap"}, {"champion", 86}}), nlohmann::json::object());
    EXPECT_EQ(my_champion(), 86);
    EXPECT_THAT(bench(), ElementsAre(22, 103, 157));
    EXPECT_TRUE(sim.wait_for_line("player swapped to 盖伦 (Garen) by hand", std::chrono::seconds(10)));

    // The swap by hand started the cooldown, for the companion's swaps and the player's own.
    EXPECT_GT(control().state()["swap_cooldown_left_ms"].get<long long>(), 0);
    // The endpoint and the player's command share one cooldown: a swap through either of them
    // blocks both.
    EXPECT_EQ(connector.post(swap_path(22)).status, 409);
    const ControlClient::Reply again =
        control().send("POST", "/player", R"({"action":"swap","champion":22})");
    EXPECT_EQ(again.status, 409);
    EXPECT_TRUE(again.body.contains("error")) << again.body;
    EXPECT_EQ(my_champion(), 86);

    control().post("/settings", {{"swap_cooldown_ms", 0}});
    control().post("/player", {{"action", "swap"}, {"champion", 22}});
    EXPECT_EQ(my_champion(), 22);
    // From 22, 103, 157 the player takes 22 and leaves 86 in the first slot.
    EXPECT_THAT(bench(), ElementsAre(86, 103, 157));
}

// The swap cooldown starts when the swap is carried out. Each case holds something back for a second,
// then reads how much of a 60 s cooldown is left: more than 59 s when the cooldown started after the
// wait, at most 59 s when it started before.
TEST_F(ClientSimFlow, SwapCooldownStartsWhenTheSwapIsCarriedOut) {
    constexpr long long kCooldownMs = 60000;
    constexpr long long kHeldMs = 1000;
    // In the first case the request is held for 1000 ms before the swap, so nearly 60000 ms are
    // left when it is answered. In the second the swap comes first and the answer 1000 ms later,
    // so at most 59000 are left. In the third the answer comes at once, but the swap and the
    // cooldown wait 1000 ms.
    struct Case {
        const char* name;
        const char* command;
        nlohmann::json fault;
        bool starts_after_the_wait;
    };
    const std::vector<Case> cases = {
        {"request handled after a hang", "/faults/hang", {{"ms", kHeldMs}, {"path", swap_path(86)}}, true},
        {"answer sent late after the swap", "/faults/swap", {{"answer_delay_ms", kHeldMs}}, false},
        {"swap shown late after its acceptance",
         "/faults/swap",
         {{"effect", "late"}, {"effect_delay_ms", kHeldMs}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control().post("/faults/clear");
        control().post("/settings", {{"swap_cooldown_ms", 0}});  // ends the previous case's cooldown
        control().post("/settings", {{"swap_cooldown_ms", kCooldownMs}});
        // The previous case left the user on 86; this puts 103 and the bench back so that the same
        // swap is possible again.
        control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
        control().post(c.command, c.fault);

        EXPECT_EQ(connector.post(swap_path(86)).status, 204);
        // Matters for the swap shown late: its answer is back before it is carried out, and
        // reading the cooldown then would find none running.
        EXPECT_TRUE(eventually([&] { return my_champion() == 86; }));
        // Has to follow without delay, because each millisecond spent here is taken off the time
        // left. Where the cooldown starts after the wait, less than a second may pass between the
        // swap and this read.
        const long long left = control().state()["swap_cooldown_left_ms"];
        if (c.starts_after_the_wait) {
            EXPECT_GT(left, kCooldownMs - kHeldMs);
        } else {
            EXPECT_LE(left, kCooldownMs - kHeldMs);
        }
    }
}

TEST_F(ClientSimFlow, TeammateTakingABenchChampionLeavesTheirsInItsSlot) {
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    const int cell = teammate_cell();
    // Read before the take, since this champion is what has to turn up in the second slot of the
    // bench.
    const int theirs = champion_in(cell);

    const nlohmann::json reply =
        control().post("/teammate", {{"action", "take"}, {"champion", 86}, {"cell", cell}});
    EXPECT_EQ(reply["cell"], cell);
    EXPECT_EQ(champion_in(cell), 86);
    EXPECT_THAT(bench(), ElementsAre(22, theirs));

    // Gone from the bench, so the user's swap for it fails.
    EXPECT_EQ(connector.post(swap_path(86)).status, 400);
    EXPECT_EQ(my_champion(), 103);
}

TEST_F(ClientSimFlow, TeammateRerollPushesTheOldestOffAFullBench) {
    // Ten champions are the full bench. The team below uses 11 to 15 and the reroll 157, so no
    // number occurs twice and each one can be followed.
    const std::vector<int> full = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    control().enter_champ_select({{"team", {11, 12, 13, 14, 15}}, {"bench", full}});
    const int cell = teammate_cell();
    const int old = champion_in(cell);

    control().post("/teammate", {{"action", "reroll"}, {"cell", cell}, {"champion", 157}});
    EXPECT_EQ(champion_in(cell), 157);
    // Built the way the bench should move: the first entry drops out and the old champion goes to
    // the end. If the teammate held 12, the result is 2 to 10 followed by 12.
    std::vector<int> expected(full.begin() + 1, full.end());
    expected.push_back(old);
    EXPECT_THAT(bench(), ElementsAreArray(expected));
}

TEST_F(ClientSimFlow, ManualFlowHoldsAnExpiredChampSelectUntilTheFlowIsTurnedOn) {
    // One millisecond has run out almost at once, which gives an expired champion select without
    // waiting for a real one.
    control().enter_champ_select({{"time_left_ms", 1}});
    ASSERT_TRUE(eventually([&] { return session()["timer"]["adjustedTimeLeftInPhase"] == 0; }));
    // Nothing to wait for but time: the automatic flow would have ended it within one 10 ms tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(connector.get(kSession).status, 200);

    // Turning the flow on makes it act on the time that has already expired: the session goes away
    // and the phase moves on to the game.
    control().set_automatic(true);
    EXPECT_TRUE(eventually([&] { return connector.get(kSession).status == 404; }));
    EXPECT_EQ(control().state()["phase"], "in-game");
}

// The first two values describe how the simulator is started, the last one what the test expects
// of it. They have to agree: 0.8 on the command line is 800 ms.
struct CooldownLaunch {
    const char* name;
    std::optional<double> swap_cooldown_s;  // --swap-cooldown; absent: the simulator's default
    std::chrono::milliseconds cooldown;
};

class ClientSimCooldown : public SimulatorTest, public ::testing::WithParamInterface<CooldownLaunch> {
  protected:
    ClientSimCooldown() : SimulatorTest(launch()) {}

    // Static because it runs while the SimulatorTest base is still to be constructed, when no
    // member may be used. GetParam() is static too, so the parameter is available this early.
    static SimLaunch launch() {
        SimLaunch launch;
        launch.swap_cooldown_s = GetParam().swap_cooldown_s;
        return launch;
    }
};

// An accepted swap at T refuses every swap before T + cooldown and lets the first one after through.
// The simulator reads the same monotonic clock as this process, so its request log places every try.
TEST_P(ClientSimCooldown, SwapsBeforeTheCooldownEndsGet409AndTheFirstOneAfterGoesThrough) {
    const std::chrono::milliseconds cooldown = GetParam().cooldown;
    EXPECT_EQ(control().state()["swap_cooldown_ms"], cooldown.count());
    control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});

    ASSERT_TRUE(connector.post(swap_path(22)).ok);
    // The exact moment of the swap is not known, but it lies between the arrival and the answer of
    // this request. The checks below each use the end of that span that holds wherever the moment
    // falls.
    const auto first = control().request_log(swap_path(22));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].answered);
    // Tries again and again until one is accepted, which fills the log with the refused ones. The
    // limit is longer than the cooldown, so a slow run does not fail.
    ASSERT_TRUE(
        eventually([&] { return connector.post(swap_path(86)).ok; }, cooldown + std::chrono::seconds(10)));

    const auto tries = control().request_log(swap_path(86));
    ASSERT_GE(tries.size(), 2u) << "no try was refused";
    // Leaves out the last try, the accepted one. With two tries just i = 0 is checked; writing i +
    // 1 on the left avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < tries.size(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        EXPECT_EQ(tries[i].status, 409);
        // Refused only while the cooldown ran: it arrived before the first swap's answer + cooldown.
        EXPECT_LT(tries[i].arrived - *first[0].answered, cooldown);
    }
    const auto& accepted = tries.back();
    EXPECT_EQ(accepted.status, 204);
    ASSERT_TRUE(accepted.answered);
    // Carried out no earlier than the first swap's arrival + cooldown.
    EXPECT_GE(*accepted.answered - first[0].arrived, cooldown);
    EXPECT_EQ(my_champion(), 86);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, ClientSimCooldown,
    ::testing::Values(CooldownLaunch{"TheClientsFiveSecondsByDefault", std::nullopt, std::chrono::seconds(5)},
                      CooldownLaunch{"FromTheFlag", 0.8, std::chrono::milliseconds(800)}),
    kestrova::testing::CaseName());

// Runs the real flow fast: at speed 20 the ready check waits 0.5 s and champion select lasts 3 s.
class ClientSimAutomatic : public SimulatorTest {
  protected:
    ClientSimAutomatic() : SimulatorTest(launch()) {}

    // Static for use before the base is constructed. Switching manual off lets the simulator move
    // from phase to phase by itself, so these tests follow it by polling instead of setting
    // phases.
    static SimLaunch launch() {
        SimLaunch launch;
        launch.arguments = {"--speed", "20"};
        launch.manual = false;
        return launch;
    }

    // Gives an empty string when there is no ready check to read, so it can be polled across
    // phases without touching missing data.
    std::string ready_state() {
        const kestrova::GetResult ready = connector.get(kReadyCheck);
        return ready.data ? ready.data->value("state", "") : "";
    }
};

TEST_F(ClientSimAutomatic, LoopsThroughReadyCheckChampSelectAndGame) {
    ASSERT_TRUE(eventually([&] { return ready_state() == "InProgress"; }));
    // The accept has to arrive within the half second the ready check stays open; after that there
    // would be nothing to accept.
    ASSERT_TRUE(connector.post(kAccept).ok);
    ASSERT_TRUE(eventually([&] { return connector.get(kSession).status == 200; }));

    const nlohmann::json s = session();
    EXPECT_EQ(s["myTeam"].size(), 5u);
    EXPECT_EQ(s["benchEnabled"], true);
    // 60 s at speed 20.
    EXPECT_LE(s["timer"]["adjustedTimeLeftInPhase"].get<int>(), 3000);
    EXPECT_TRUE(eventually([&] { return !bench().empty(); })) << "no teammate rerolled";

    EXPECT_TRUE(eventually([&] { return connector.get(kSession).status == 404; }));
    // A second ready check after the session has gone shows that the flow starts over and does not
    // stop after one game.
    EXPECT_TRUE(eventually([&] { return ready_state() == "InProgress"; })) << "the flow did not loop";
    for (const char* event : {"ready check opened", "ready check accepted", "champion select began",
                              "rerolled", "champion select ended", "game ended"}) {
        EXPECT_TRUE(sim.wait_for_line(event, std::chrono::seconds(10))) << event;
    }
}

TEST_F(ClientSimAutomatic, UnansweredReadyCheckExpiresAndAnotherFollows) {
    ASSERT_TRUE(eventually([&] { return ready_state() == "InProgress"; }));
    // Nobody accepts, so the endpoint has to go back to 404 by itself before the next ready check
    // opens; without this step the first one could be taken for the second.
    EXPECT_TRUE(eventually([&] { return connector.get(kReadyCheck).status == 404; }));
    EXPECT_TRUE(sim.wait_for_line("ready check expired", std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return ready_state() == "InProgress"; }));
    EXPECT_EQ(connector.get(kSession).status, 404);
}

// A demo without the companion's switch: the simulated player accepts by hand a while after the ready
// check opened (at speed 20, 4 s become 0.2 s), and champion select follows.
class ClientSimPlayer : public SimulatorTest {
  protected:
    ClientSimPlayer() : SimulatorTest(launch()) {}

    // The player's 4 s have to stay below the time the ready check is open. Both shrink with the
    // speed: 0.2 s against 0.5 s, so the accept comes before the expiry.
    static SimLaunch launch() {
        SimLaunch launch;
        launch.arguments = {"--speed", "20", "--player-accepts-after", "4"};
        launch.manual = false;
        return launch;
    }
};

TEST_F(ClientSimPlayer, PlayerAcceptsTheReadyCheckWhenNobodyElseDoes) {
    ASSERT_TRUE(sim.wait_for_line("ready check opened", std::chrono::seconds(10)));
    EXPECT_TRUE(sim.wait_for_line("ready check accepted by the player", std::chrono::seconds(5)));
    EXPECT_TRUE(eventually([&] { return connector.get(kSession).status == 200; }));
    // No accept request was logged, so it was the simulated player who accepted and not a
    // connector.
    EXPECT_TRUE(control().requests_to(kAccept).empty());
}

}  // namespace
}  // namespace kestrova::sim::harness
