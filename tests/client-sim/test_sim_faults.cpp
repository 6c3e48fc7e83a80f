// The faults the simulator injects, each as the real connector experiences it, and the request log
// that tests read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>

#include "lcu/discovery.h"
#include "sim_fixture.h"

namespace kestrova::sim::harness {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both the connectors and the request log use these strings: a test asks for a path and then finds
// the entry by the very same text, so a change here moves both sides of the comparison together.
constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kReadyCheck = "/lol-matchmaking/v1/ready-check";
constexpr const char* kSummary = "/lol-game-data/assets/v1/champion-summary.json";

// The champion id is the last path segment, so request_log(swap_path(86)) finds the tries for
// champion 86 and leaves those for 22 out.
std::string swap_path(int champion) {
    return "/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion);
}

class ClientSimFaults : public SimulatorTest {
  protected:
    // GoogleTest calls just the override, so the base SetUp has to be called by hand, and first,
    // before control() is used. Every test of this fixture then starts with the user on 103 and a
    // bench of 22, 86; the expected benches and champions below are worked out from that.
    void SetUp() override {
        SimulatorTest::SetUp();
        control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
    }
};

TEST_F(ClientSimFaults, SwapFaultsShapeTheAnswerAndTheEffect) {
    // The answer and the effect are separate expectations, because a fault can split them: status
    // says what the connector is told, swapped says what the session shows afterwards.
    struct Case {
        const char* name;
        nlohmann::json fault;
        int status;
        nlohmann::json body;  // what the connector decodes; null: nothing to check
        bool swapped;
    };
    const std::vector<Case> cases = {
        {"error with a message",
         {{"status", 500}, {"body", {{"message", "boom"}}}},
         500,
         {{"message", "boom"}},
         false},
        {"error with an error field",
         {{"status", 409}, {"body", {{"error", "busy"}}}},
         409,
         {{"error", "busy"}},
         false},
        {"error that is not JSON",
         {{"status", 502}, {"body", "<html>bad gateway</html>"}},
         502,
         nlohmann::json::object(),
         false},
        {"error although the swap happened", {{"status", 500}, {"effect", "now"}}, 500, nullptr, true},
        {"success that never shows", {{"effect", "never"}}, 204, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the same state. The case that swaps despite its 500 leaves the
        // user on 86; without this line the next one, which expects 103, would begin with the
        // wrong champion and with 86 gone from the bench.
        control().enter_champ_select({{"champion", 103}, {"bench", {22, 86}}});
        control().post("/faults/swap", c.fault);
        const kestrova::PostResult result = connector.post(swap_path(86));
        EXPECT_EQ(result.status, c.status);
        // The connector's ok follows the status and nothing else: it is false for the 500 whose
        // swap was carried out and true for the 204 whose swap never shows.
        EXPECT_EQ(result.ok, c.status == 204);
        // A nullptr in the table becomes a JSON null, which skips the check. An HTML body is still
        // compared: the connector is expected to turn it into an empty object, not into a missing
        // body.
        if (!c.body.is_null()) {
            ASSERT_TRUE(result.body);
            EXPECT_EQ(*result.body, c.body);
        }
        EXPECT_EQ(my_champion(), c.swapped ? 86 : 103);
    }
}

// The client that carries a swap out and still answers an error: whoever reads only the answer is
// wrong about the session, the bench and the cooldown.
TEST_F(ClientSimFaults, SwapAnswered500AfterItWasCarriedOutShowsAndStartsTheCooldown) {
    // Ten minutes cannot run out during the test, so the remaining time and the 409 below do not
    // depend on how fast it runs.
    control().post("/settings", {{"swap_cooldown_ms", 600000}});
    control().post("/faults/swap", {{"status", 500}, {"effect", "now"}});

    const kestrova::PostResult result = connector.post(swap_path(86));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(my_champion(), 86);
    // The user's old champion takes the slot of the new one: 22, 86 becomes 22, 103 with the order
    // kept.
    EXPECT_THAT(bench(), ElementsAre(22, 103));
    EXPECT_TRUE(sim.wait_for_line("swap to 盖伦 (Garen): done", std::chrono::seconds(10)));
    EXPECT_GT(control().state()["swap_cooldown_left_ms"].get<long long>(), 0);
    const auto logged = control().request_log(swap_path(86));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].status, 500);
    EXPECT_EQ(logged[0].fault, "swap");

    // Trying the same swap again finds the champion gone from the bench; another meets the cooldown.
    EXPECT_EQ(connector.post(swap_path(86)).status, 400);
    // 22 is still on the bench, so just the cooldown can refuse it. The try for 86 ran into the
    // same cooldown and yet got 400, which shows that a champion missing from the bench is
    // reported ahead of the cooldown.
    EXPECT_EQ(connector.post(swap_path(22)).status, 409);
    EXPECT_EQ(my_champion(), 86);
}

TEST_F(ClientSimFaults, SwapFaultsRunOutAfterTheirCount) {
    // The fault names no effect, so the two failed tries leave the bench alone. That is why the
    // third can still succeed: had one of them moved 86 off the bench, it would be answered 400
    // instead of 204.
    control().post("/faults/swap", {{"count", 2}, {"status", 500}, {"body", {{"message", "try again"}}}});
    EXPECT_EQ(connector.post(swap_path(86)).status, 500);
    EXPECT_EQ(connector.post(swap_path(86)).status, 500);
    EXPECT_EQ(connector.post(swap_path(86)).status, 204);
    EXPECT_EQ(my_champion(), 86);
}

TEST_F(ClientSimFaults, HeldSwapShowsOnlyWhenReleased) {
    control().post("/faults/swap", {{"effect", "late"}});
    EXPECT_TRUE(connector.post(swap_path(86)).ok);
    // One plain read is enough, without polling: the fault has no effect_delay_ms, so the swap
    // stays held until the release command.
    EXPECT_EQ(my_champion(), 103);
    EXPECT_EQ(control().state()["held_swaps"], 1);

    // The reply counts the swaps let go. The next read expects 86 at once, so the release has to
    // carry them out before it answers.
    EXPECT_EQ(control().post("/faults/swap/release")["released"], 1);
    EXPECT_EQ(my_champion(), 86);
}

TEST_F(ClientSimFaults, DelayedSwapShowsByItself) {
    // With a delay the held swap needs no release command, so the test polls the session until the
    // change appears.
    control().post("/faults/swap", {{"effect", "late"}, {"effect_delay_ms", 200}});
    EXPECT_TRUE(connector.post(swap_path(86)).ok);
    EXPECT_TRUE(eventually([&] { return my_champion() == 86; }));
}

TEST_F(ClientSimFaults, DelayedSwapIsDroppedWhenATeammateTookTheChampionMeanwhile) {
    control().post("/faults/swap", {{"effect", "late"}});
    EXPECT_TRUE(connector.post(swap_path(86)).ok);
    // The order matters: the swap has been accepted but not carried out, and acceptance does not
    // reserve the champion. When the release comes, 86 is no longer there to take and the user
    // keeps 103.
    control().post("/teammate", {{"action", "take"}, {"champion", 86}});
    control().post("/faults/swap/release");
    EXPECT_EQ(my_champion(), 103);
    // An unchanged champion alone would look the same if the swap were still held; the log line
    // tells that it was given up, and why.
    EXPECT_TRUE(sim.wait_for_line("dropped: no longer on the bench", std::chrono::seconds(10)));
}

// Two players click the same champion at once and the teammate's click lands first: the request meets
// a bench without the champion, a teammate holds it, and no cooldown starts, for nothing was swapped.
TEST_F(ClientSimFaults, SwapTakenByATeammateFirstIsRefusedAsNotOnTheBench) {
    control().post("/settings", {{"swap_cooldown_ms", 600000}});
    control().post("/faults/swap", {{"effect", "teammate-first"}});

    const kestrova::PostResult result = connector.post(swap_path(86));
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(my_champion(), 103);
    const nlohmann::json s = session();
    const auto& team = s["myTeam"];
    // The user's own cell is left out, so a match proves that another player holds 86.
    EXPECT_TRUE(std::any_of(team.begin(), team.end(), [&](const nlohmann::json& member) {
        return member["championId"] == 86 && member["cellId"] != s["localPlayerCellId"];
    })) << s;
    // The taker puts a champion back, so the bench keeps its two slots. The second one is not
    // compared with a number because the test did not choose what the teammate held.
    EXPECT_EQ(bench().size(), 2u);
    EXPECT_EQ(bench()[0], 22);
    // A cooldown of ten minutes is set, so zero here means that the refused swap did not start it.
    // The swap to 22 below relies on this too, since a running cooldown would answer 409.
    EXPECT_EQ(control().state()["swap_cooldown_left_ms"], 0);
    EXPECT_TRUE(sim.wait_for_line("just before the swap", std::chrono::seconds(10)));

    // Used up: the next swap goes through.
    EXPECT_EQ(connector.post(swap_path(22)).status, 204);
    EXPECT_EQ(my_champion(), 22);
}

TEST_F(ClientSimFaults, LateAnswerArrivesAfterTheSessionShowsTheSwap) {
    // This is the window in which the watcher has to see the swap. Two seconds leave room for
    // several polls before the answer goes out.
    constexpr auto kDelay = std::chrono::milliseconds(2000);
    control().post("/faults/swap", {{"answer_delay_ms", kDelay.count()}});
    // A second connection watches the session while the first waits for its answer.
    kestrova::testing::BlockingConnector watcher(kestrova::testing::no_processes());
    ASSERT_TRUE(watcher.connect());

    // The flag is read while the other thread runs, so it has to be atomic. The result is a plain
    // object and may be read only after join(), which orders the thread's writes before the reads
    // here.
    std::atomic<bool> answered{false};
    kestrova::PostResult result;
    const auto started = std::chrono::steady_clock::now();
    std::thread swapper([&] {
        result = connector.post(swap_path(86));
        answered = true;
    });
    // No ASSERT may stand between starting the thread and joining it: a failing one returns from
    // the test, and destroying a std::thread that is still joinable ends the whole process. The
    // outcomes are kept in variables and checked after the join.
    const bool seen = eventually([&] {
        const auto s = watcher.get(kSession);
        return s.data && user_champion(*s.data) == 86;
    });
    // Has to be read before join(), after which the flag is true in any case and would prove
    // nothing.
    const bool seen_before_answer = !answered;
    swapper.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(seen_before_answer);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kDelay);
    EXPECT_EQ(result.status, 204);
}

// The parameter says whether the token change also rewrites the lockfile. No champion select is
// set up, since the tests read the champion summary, which is served without one.
class ClientSimTokenChange : public SimulatorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClientSimTokenChange, OldCredentialsGet401AndOnlyARewrittenLockfileLetsTheConnectorBackIn) {
    const bool rewrite = GetParam();
    const std::string old_token = connector.endpoint()->token;
    const std::string new_token = control().post("/token", {{"rewrite_lockfile", rewrite}})["token"];
    EXPECT_NE(new_token, old_token);

    const kestrova::GetResult refused = connector.get(kSummary);
    EXPECT_EQ(refused.status, 401);
    // back() is the newest entry, so this has to follow the refused request directly. The
    // connector still sends the token it connected with, and the log marks it as wrong.
    EXPECT_EQ(control().requests().back()["auth"], "wrong");

    const auto lockfile = kestrova::parse_lockfile(kestrova::read_file(app_data.lockfile()).value_or(""));
    ASSERT_TRUE(lockfile);
    EXPECT_EQ(lockfile->token, rewrite ? new_token : old_token);
    connector.reset();
    // Connecting succeeds in both variants, even with a lockfile that holds the old token. Whether
    // the credentials are good shows only in the request after it: 200 with the rewritten file,
    // 401 with the kept one.
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.get(kSummary).status, rewrite ? 200 : 401);
}

INSTANTIATE_TEST_SUITE_P(Lockfile, ClientSimTokenChange, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Rewritten" : "Kept"; });

// A hang for one path: that path waits while every other one is answered, on another connection, and
// each way of ending the hang lets it through.
TEST_F(ClientSimFaults, HangForOnePathLeavesTheOtherPathsAnswered) {
    constexpr auto kHang = std::chrono::milliseconds(1500);
    struct Case {
        const char* name;
        nlohmann::json hang;
        const char* end;  // the command that ends it; null: it runs out by itself
    };
    const std::vector<Case> cases = {
        {"until released", {{"path", kSession}}, "/faults/release"},
        {"until cleared", {{"path", kSession}}, "/faults/clear"},
        {"for a time", {{"path", kSession}, {"ms", kHang.count()}}, nullptr},
    };
    // The first connector blocks inside its hung request, so the requests that must be answered
    // meanwhile need a connector of their own.
    kestrova::testing::BlockingConnector other(kestrova::testing::no_processes());
    ASSERT_TRUE(other.connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is later expected to hold exactly three entries, so whatever the previous case
        // left has to go. The control commands sent in between do not count towards the three.
        control().clear_requests();
        // Read before the command is sent, so it is no later than the start of the hang. The time
        // from here to the answer is therefore at least the full 1500 ms, however long the command
        // takes.
        const auto armed = std::chrono::steady_clock::now();
        control().post("/faults/hang", c.hang);
        EXPECT_EQ(control().state()["faults"]["hang_path"], kSession);

        int hung_status = -1;
        std::thread waiter([&] { hung_status = connector.get(kSession).status; });
        // The hung request must be in the log before the others are sent. Otherwise they could
        // arrive first, and log[0] and the comparison of arrival times would be wrong.
        EXPECT_TRUE(eventually([&] { return !control().request_log(kSession).empty(); }));
        EXPECT_EQ(other.get(kSummary).status, 200);
        // There is no ready check during champion select, so 404 is the regular answer; what
        // counts is that it comes while the other path hangs.
        EXPECT_EQ(other.get(kReadyCheck).status, 404);
        // A copy of the entry while it still waits, taken before the command that ends the hang.
        // It is checked only after the join, because a failing ASSERT before it would leave the
        // thread joinable.
        const auto waiting = control().request_log(kSession);
        if (c.end) {
            control().post(c.end);
        }
        waiter.join();

        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_FALSE(waiting[0].status);
        EXPECT_FALSE(waiting[0].answered);
        EXPECT_EQ(hung_status, 200);
        // Entries stand in order of arrival, not of answer: the hung request is first although it
        // was answered last.
        const auto log = control().request_log();
        ASSERT_EQ(log.size(), 3u);
        const auto& hung = log[0];
        ASSERT_TRUE(hung.answered);
        EXPECT_EQ(hung.status, 200);
        EXPECT_EQ(hung.fault, "hang");
        if (!c.end) {
            EXPECT_GE(*hung.answered - armed, kHang);
        }
        for (size_t i = 1; i < log.size(); ++i) {
            SCOPED_TRACE(log[i].path);
            ASSERT_TRUE(log[i].answered);
            EXPECT_TRUE(log[i].fault.empty());
            // The hung request's arrival was logged before its wait, so before these came.
            EXPECT_LT(hung.arrived, log[i].arrived);
            EXPECT_LT(*log[i].answered, *hung.answered);
        }
        // However it ended, the hang is disarmed, so the next case starts without one. A JSON null
        // compares equal to nullptr.
        EXPECT_EQ(control().state()["faults"]["hang_path"], nullptr);
    }
}

TEST_F(ClientSimFaults, ConnectionClosedMidReplyGivesStatus0ThenServesAgain) {
    control().post("/faults/truncate", {{"count", 1}});
    const kestrova::GetResult broken = connector.get(kSession);
    // Status 0 stands for a reply that never became complete. The test does not reconnect, so the
    // following 200 also shows that the connector recovers by itself.
    EXPECT_EQ(broken.status, 0);
    EXPECT_FALSE(broken.data);
    EXPECT_EQ(control().requests().back()["fault"], "truncated");
    EXPECT_EQ(connector.get(kSession).status, 200);

    // A swap whose answer breaks off still happened: the connector cannot know, the session tells.
    control().post("/faults/truncate", {{"count", 1}});
    const kestrova::PostResult swap = connector.post(swap_path(86));
    EXPECT_FALSE(swap.ok);
    EXPECT_EQ(swap.status, 0);
    ASSERT_TRUE(swap.body);
    // A broken POST still has a body, with an error text put in place of the lost reply, whereas a
    // broken GET has no data. Just the type is checked, so the wording is free to change.
    EXPECT_TRUE((*swap.body)["error"].is_string());
    EXPECT_EQ(my_champion(), 86);
}

TEST_F(ClientSimFaults, MalformedSessionsReachTheConnectorAsServed) {
    struct Case {
        const char* name;
        nlohmann::json fault;
        int status;
        std::function<bool(const std::optional<nlohmann::json>&)> data_is;
    };
    const auto absent = [](const std::optional<nlohmann::json>& data) { return !data; };
    // Data is absent for more than one reason: text that does not parse, an empty body, a JSON
    // null, and also a status of 503 whose body is valid JSON. An array or an object with
    // unexpected types does get through with 200, so readers of the session have to check types
    // themselves.
    const std::vector<Case> cases = {
        {"wrong types",
         {{"kind", "wrong-types"}},
         200,
         [](const auto& data) {
             return data && (*data)["localPlayerCellId"].is_string() && (*data)["myTeam"].is_object() &&
                    (*data)["timer"]["adjustedTimeLeftInPhase"].is_string() &&
                    (*data)["benchEnabled"].is_string();
         }},
        {"not JSON", {{"kind", "not-json"}}, 200, absent},
        {"an array", {{"kind", "array"}}, 200, [](const auto& data) { return data && data->is_array(); }},
        {"empty", {{"kind", "empty"}}, 200, absent},
        {"JSON null", {{"kind", "raw"}, {"body", "null"}}, 200, absent},
        {"raw error", {{"kind", "raw"}, {"status", 503}, {"body", {{"message", "down"}}}}, 503, absent},
        {"raw object",
         {{"kind", "raw"}, {"body", {{"timer", 5}}}},
         200,
         [](const auto& data) { return data && (*data)["timer"] == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json fault = c.fault;
        // Limits the fault to one read, which the GET below uses up; my_champion() reads the
        // session again and would fail on a second malformed reply.
        fault["count"] = 1;
        control().post("/faults/session", fault);
        const kestrova::GetResult result = connector.get(kSession);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(c.data_is(result.data)) << (result.data ? result.data->dump() : "(no data)");
        // One time only: the next read is the real session again.
        EXPECT_EQ(my_champion(), 103);
    }
}

TEST_F(ClientSimFaults, ReplyWithoutCountLastsUntilCleared) {
    control().post("/faults/session", {{"kind", "not-json"}});
    EXPECT_FALSE(connector.get(kSession).data);
    // The second read is the point: a fault that served one reply only would already give the real
    // session here.
    EXPECT_FALSE(connector.get(kSession).data);
    control().post("/faults/clear");
    EXPECT_TRUE(connector.get(kSession).data);
}

TEST_F(ClientSimFaults, RequestLogShowsWhatTheConnectorSent) {
    control().clear_requests();
    connector.get(kSession);
    connector.post(swap_path(86));

    const nlohmann::json log = control().requests();
    ASSERT_EQ(log.size(), 2u) << log;
    // regex_match has to cover the whole string, so exactly three fractional digits and the
    // closing Z are required.
    const std::regex iso_time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const auto& entry : log) {
        SCOPED_TRACE(entry.dump());
        EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(), iso_time));
        EXPECT_EQ(entry["auth"], "ok");
        EXPECT_EQ(entry["headers"]["Accept"], "application/json");
        EXPECT_EQ(entry["headers"]["Content-Type"], "application/json");
        EXPECT_THAT(entry["headers"]["Authorization"].get<std::string>(), ::testing::StartsWith("Basic "));
    }
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], kSession);
    EXPECT_EQ(log[0]["status"], 200);
    EXPECT_EQ(log[1]["method"], "POST");
    EXPECT_EQ(log[1]["path"], swap_path(86));
    EXPECT_EQ(log[1]["status"], 204);
    EXPECT_LT(log[0]["id"].get<long long>(), log[1]["id"].get<long long>());

    // Clearing through an id keeps what came after it, so that a reader loses nothing between reads.
    ASSERT_EQ(control().send("DELETE", "/requests", nlohmann::json{{"through", log[0]["id"]}}.dump()).status,
              200);
    const nlohmann::json rest = control().requests();
    ASSERT_EQ(rest.size(), 1u) << rest;
    EXPECT_EQ(rest[0]["id"], log[1]["id"]);
    control().clear_requests();
    EXPECT_TRUE(control().requests().empty());
}

// Times on the monotonic clock this process shares with the simulator: each request arrived after the
// previous one was answered, all of them between this test's readings before and after, and an
// answer held back is logged when it was sent.
TEST_F(ClientSimFaults, RequestLogTimesAreOnThisProcesssSteadyClock) {
    constexpr auto kAnswerDelay = std::chrono::milliseconds(300);
    control().post("/faults/swap", {{"answer_delay_ms", kAnswerDelay.count()}});
    control().clear_requests();
    const auto before = std::chrono::steady_clock::now();
    connector.get(kSession);
    connector.post(swap_path(86));
    connector.get(kSummary);
    const auto after = std::chrono::steady_clock::now();

    const auto log = control().request_log();
    ASSERT_EQ(log.size(), 3u);
    // Builds one chain over the entries: before, then arrival and answer of each request, then
    // after. Every link allows equality, since two readings of the clock may fall on the same
    // tick.
    auto previous = before;
    for (const auto& entry : log) {
        SCOPED_TRACE(entry.path);
        ASSERT_TRUE(entry.answered);
        EXPECT_LE(previous, entry.arrived);
        EXPECT_LE(entry.arrived, *entry.answered);
        previous = *entry.answered;
    }
    EXPECT_LE(previous, after);
    // log[1] is the swap, the one request the fault applies to. The delay lies between its arrival
    // and its answer, so the logged answer time has to be that of sending, not of deciding.
    EXPECT_GE(*log[1].answered - log[1].arrived, kAnswerDelay);
    // All three came on the connection the connector keeps, secured before the first of them.
    for (const auto& entry : log) {
        EXPECT_EQ(entry.connection, log[0].connection);
        EXPECT_LE(entry.connected, log[0].arrived);
    }

    // The raw entries carry them as whole microseconds.
    const nlohmann::json raw = control().requests().front();
    EXPECT_TRUE(raw["arrived_us"].is_number_integer()) << raw;
    EXPECT_TRUE(raw["answered_us"].is_number_integer()) << raw;
}

TEST_F(ClientSimFaults, ControlInterfaceRefusesBadCommands) {
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
    };
    // 400 marks a command that is wrong in itself, such as an unknown word, a wrong type, a count
    // of 0, a champion listed twice or a hang path without its leading slash. A teammate taking
    // 157 is well formed but clashes with the bench of 22, 86 and gets 409, while the player's
    // swap to the same absent champion gets 400.
    const std::vector<Case> cases = {
        {"POST", "/phase", R"({"phase":"lobby"})", 400},
        {"POST", "/phase", "not json", 400},
        {"POST", "/champ-select", R"({"bench":[22,22]})", 400},
        {"POST", "/champ-select", R"({"bench":"22"})", 400},
        {"POST", "/champ-select", R"({"local_cell":42})", 400},
        {"POST", "/teammate", R"({"action":"dance"})", 400},
        {"POST", "/teammate", R"({"action":"take","champion":157})", 409},
        {"POST", "/faults/swap", R"({"effect":"sometimes"})", 400},
        {"POST", "/faults/session", R"({"kind":"haunted"})", 400},
        {"POST", "/faults/truncate", R"({"count":0})", 400},
        {"POST", "/faults/hang", R"({"path":"lol-champ-select/v1/session"})", 400},
        {"POST", "/faults/hang", R"({"path":7})", 400},
        {"POST", "/faults/portraits", R"({"kind":"blurry"})", 400},
        {"POST", "/faults/portraits", R"({"kind":"slow"})", 400},
        {"POST", "/faults/portraits", R"({"kind":"missing","ids":[7777]})", 400},
        {"POST", "/faults/portraits", R"({"kind":"missing","ids":"103"})", 400},
        {"POST", "/faults/portraits", R"({"kind":"missing","ids":[]})", 400},
        {"POST", "/faults/portraits", R"({"kind":"missing","count":0})", 400},
        {"POST", "/player", R"({"action":"swap","champion":157})", 400},
        {"POST", "/player", R"({"action":"swap"})", 400},
        {"POST", "/player", R"({"action":"reroll","champion":22})", 400},
        {"GET", "/no-such-command", "", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const ControlClient::Reply reply = control().send(c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body.contains("error")) << reply.body;
    }
    // None of them touched the session or armed a fault.
    EXPECT_TRUE(control().state()["faults"]["portraits"].is_null());
    EXPECT_EQ(my_champion(), 103);
    EXPECT_EQ(bench(), (std::vector<int>{22, 86}));

    // Outside champion select even a sound command is refused: 22 was on the bench a moment ago,
    // so the 409 comes from the phase and not from the arguments.
    control().set_phase("idle");
    EXPECT_EQ(control().send("POST", "/champ-select", R"({"champion":1})").status, 409);
    EXPECT_EQ(control().send("POST", "/player", R"({"action":"swap","champion":22})").status, 409);
}

}  // namespace
}  // namespace kestrova::sim::harness
