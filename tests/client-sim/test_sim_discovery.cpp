// How the simulator is found and who it answers: lockfiles, process arguments, credentials, and the
// endpoints that do not depend on the flow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>

#include <set>

#include "case_name.h"
#include "connector_access.h"
#include "lcu/discovery.h"
#include "sim_fixture.h"

namespace kestrova::sim::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be read becomes an empty text, so a missing lockfile shows up in the callers'
// own checks.
std::string read_text(const std::filesystem::path& path) {
    return kestrova::read_file(path).value_or("");
}

// The parameter is the number of the signal that stops the simulator.
class ClientSimLockfile : public ::testing::TestWithParam<int> {};

TEST_P(ClientSimLockfile, LockfilesCarryPidPortAndTokenAndAreRemovedOnSignal) {
    // Declared before the simulator, so that the folder is removed only after the process object
    // is gone. The test does not create "nested" itself.
    kestrova::testing::TempDir extra;
    const auto extra_lockfile = extra / "nested" / "lockfile";
    SimLaunch launch;
    launch.lockfile = extra_lockfile;
    SimProcess sim(launch);

    // Read while the simulator runs, because both lockfiles have to be gone after the stop.
    const std::string content = read_text(sim.executable_lockfile());
    const auto fields = kestrova::parse_lockfile(content);
    ASSERT_TRUE(fields) << content;
    // Rebuilds the whole line, as in "LeagueClient:4242:50123:token:https", so that extra text or
    // a changed order of fields fails, not only a wrong value.
    EXPECT_EQ(content, "LeagueClient:" + std::to_string(sim.pid()) + ":" + std::to_string(sim.port()) + ":" +
                           fields->token + ":https");
    EXPECT_EQ(read_text(extra_lockfile), content);
    EXPECT_EQ(fields->token.size(), 22u);
    // Letters, digits, hyphen and underscore only: a colon in the token would break up the
    // lockfile's fields.
    EXPECT_EQ(
        fields->token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);

    const std::optional<int> status = sim.stop(GetParam());
    ASSERT_TRUE(status);
    // WEXITSTATUS means something only after WIFEXITED. A process that the signal itself killed
    // fails here, so this also shows that the signal was handled.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_FALSE(std::filesystem::exists(sim.executable_lockfile()));
    EXPECT_FALSE(std::filesystem::exists(extra_lockfile));
    // Taken after the stop, so that the farewell line is included.
    const auto lines = sim.lines();
    EXPECT_EQ(lines.front(), "client-sim: port " + std::to_string(sim.port()));
    EXPECT_EQ(lines.back(), "client-sim: stopped");
    // The token gives access to the server, so no line of output may contain it.
    for (const auto& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr(fields->token)));
    }
}

// Names the cases after their signals. Every value but SIGTERM is called SIGINT, so a third signal
// needs a name of its own here: test names must be unique.
INSTANTIATE_TEST_SUITE_P(Signals, ClientSimLockfile, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test) { return test.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// Both simulators run at the same time and neither is given a token, so each has to make up its
// own.
TEST(ClientSimDiscovery, EachStartHasItsOwnToken) {
    SimProcess first;
    SimProcess second;
    const auto a = kestrova::parse_lockfile(read_text(first.executable_lockfile()));
    const auto b = kestrova::parse_lockfile(read_text(second.executable_lockfile()));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->token, b->token);
}

// One way of writing the options on the command line. Both forms carry the same kind of port and
// token, and the connector has to read them alike.
struct ArgumentForm {
    const char* name;
    bool joined;  // "--app-port=1234" rather than "--app-port", "1234"
};

class ClientSimProcessArguments : public ::testing::TestWithParam<ArgumentForm> {};

TEST_P(ClientSimProcessArguments, ConnectorFindsTheClientUxProcessByItsArguments) {
    const int port = free_port();
    const std::string token = "Tok3n-from_args";
    const std::vector<std::string> arguments =
        GetParam().joined
            ? std::vector<std::string>{"--app-port=" + std::to_string(port), "--remoting-auth-token=" + token}
            : std::vector<std::string>{"--app-port", std::to_string(port), "--remoting-auth-token", token};
    SimLaunch launch;
    launch.arguments = arguments;
    launch.executable_name = "LeagueClientUx.exe";
    SimProcess sim(launch);
    ASSERT_EQ(sim.port(), port);

    // Only this test's child, so that nothing else on the machine is found.
    const std::filesystem::path exe = sim.executable();
    kestrova::testing::BlockingConnector connector([exe](kestrova::ProcessDetails details) {
        std::vector<kestrova::ProcessInfo> mine;
        for (auto& process : kestrova::list_client_processes(details)) {
            if (process.executable && std::filesystem::equivalent(*process.executable, exe)) {
                mine.push_back(std::move(process));
            }
        }
        return mine;
    });
    ASSERT_TRUE(ConnectorAccess::try_process_args(connector));
    EXPECT_EQ(connector.port(), std::to_string(port));
    // 404 rather than 401: the token from the arguments is the one the server checks.
    EXPECT_EQ(connector.get("/lol-matchmaking/v1/ready-check").status, 404);
    EXPECT_EQ(connector.get("/lol-game-data/assets/v1/champion-summary.json").status, 200);
    EXPECT_EQ(kestrova::parse_lockfile(read_text(sim.executable_lockfile()))->token, token);
}

INSTANTIATE_TEST_SUITE_P(Forms, ClientSimProcessArguments,
                         ::testing::Values(ArgumentForm{"Separate", false}, ArgumentForm{"Joined", true}),
                         kestrova::testing::CaseName());

TEST(ClientSimDiscovery, RefusesUnknownOrBadArguments) {
    // In order: an unknown flag, a port above 65535, a port that is no number, a speed of zero, a
    // token with the lockfile's separator in it, a value for a plain switch, and an option without
    // its value.
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-flag"}, {"--app-port", "70000"},          {"--app-port=abc"},
        {"--speed", "0"},   {"--remoting-auth-token", "a:b"}, {"--manual=yes"},
        {"--lockfile"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        kestrova::testing::ChildProcess child(kestrova::testing::built_program("tools/client-sim/client-sim"),
                                              arguments);
        // The wait is bounded, so a simulator that accepts the arguments and keeps serving fails
        // the test instead of blocking it.
        const auto status = child.wait(std::chrono::seconds(30));
        ASSERT_TRUE(status);
        // Exactly 2, so that a crash or a failure of another kind does not pass as a refusal.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
    }
}

class ClientSimEndpoints : public SimulatorTest {};

TEST_F(ClientSimEndpoints, RefusesWrongOrMissingCredentialsWith401) {
    const std::string token = connector.endpoint()->token;
    struct Case {
        const char* name;
        std::optional<std::string> authorization;
        int status;
        const char* logged_as;
    };
    const auto basic = [](const std::string& user_password) {
        std::string encoded(4 * ((user_password.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                           reinterpret_cast<const unsigned char*>(user_password.data()),
                                           static_cast<int>(user_password.size()));
        encoded.resize(static_cast<size_t>(length));
        return "Basic " + encoded;
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, 401, "missing"},
        {"wrong password", basic("riot:" + token + "x"), 401, "wrong"},
        {"wrong user", basic("admin:" + token), 401, "wrong"},
        {"not basic", "Bearer " + token, 401, "malformed"},
        {"not base64", "Basic %%%", 401, "malformed"},
        {"right", basic("riot:" + token), 200, "ok"},
    };
    httplib::SSLClient client("127.0.0.1", sim.port());
    client.enable_server_certificate_verification(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control().clear_requests();
        httplib::Headers headers{{"Accept", "application/json"}};
        if (c.authorization) {
            headers.emplace("Authorization", *c.authorization);
        }
        const auto result = client.Get("/lol-game-data/assets/v1/champion-summary.json", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        const auto body = nlohmann::json::parse(result->body, nullptr, false);
        if (c.status == 401) {
            EXPECT_EQ(body.value("httpStatus", 0), 401) << result->body;
            EXPECT_TRUE(body.value("message", nlohmann::json()).is_string()) << result->body;
        }
        const auto log = control().requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["auth"], c.logged_as);
        EXPECT_EQ(log[0]["status"], c.status);
    }
}

TEST_F(ClientSimEndpoints, UnknownPathsGet404WithAJsonError) {
    EXPECT_EQ(connector.get("/lol-no-such/v1/thing").status, 404);
    // The body of a refused POST has to reach the caller too, because the error details are read
    // from it.
    const kestrova::PostResult post = connector.post("/lol-no-such/v1/thing");
    EXPECT_FALSE(post.ok);
    EXPECT_EQ(post.status, 404);
    ASSERT_TRUE(post.body);
    EXPECT_EQ(post.body->value("errorCode", ""), "RPC_ERROR");
    EXPECT_EQ(post.body->value("httpStatus", 0), 404);
    EXPECT_FALSE(post.body->value("message", "").empty());
}

TEST_F(ClientSimEndpoints, ChampionSummaryListsChineseNamesAfterTheNonePlaceholder) {
    const kestrova::GetResult result = connector.get("/lol-game-data/assets/v1/champion-summary.json");
    ASSERT_EQ(result.status, 200);
    ASSERT_TRUE(result.data && result.data->is_array());
    const nlohmann::json& summary = *result.data;
    // The placeholder and at least 40 champions.
    ASSERT_GE(summary.size(), 41u);
    EXPECT_EQ(summary[0]["id"], -1);
    EXPECT_EQ(summary[0]["name"], "无");
    EXPECT_EQ(summary[0]["alias"], "None");

    // Finds repeated ids, which the map beside it would hide by overwriting the earlier entry.
    std::set<int> ids;
    std::map<int, std::pair<std::string, std::string>> by_id;
    for (const auto& entry : summary) {
        // The types are asserted before the values are taken, because get() throws on a wrong type
        // and the message would not show the entry.
        ASSERT_TRUE(entry["id"].is_number_integer()) << entry;
        ASSERT_TRUE(entry["name"].is_string() && !entry["name"].get<std::string>().empty()) << entry;
        ASSERT_TRUE(entry["alias"].is_string() && !entry["alias"].get<std::string>().empty()) << entry;
        EXPECT_TRUE(ids.insert(entry["id"].get<int>()).second) << "id twice: " << entry;
        by_id[entry["id"]] = {entry["name"], entry["alias"]};
    }
    const std::vector<std::tuple<int, std::string, std::string>> known = {
        {1, "安妮", "Annie"},  {22, "艾希", "Ashe"},   {86, "盖伦", "Garen"},
        {103, "阿狸", "Ahri"}, {157, "亚索", "Yasuo"},
    };
    // Name and alias are compared as a pair, so swapped texts fail. An id missing from the list
    // gets an empty pair from operator[], which fails the comparison rather than throwing.
    for (const auto& [id, name, alias] : known) {
        EXPECT_EQ(by_id[id], std::make_pair(name, alias)) << id;
    }
}

}  // namespace
}  // namespace kestrova::sim::harness
