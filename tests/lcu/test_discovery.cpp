#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "case_name.h"
#include "child_process.h"
#include "connector_access.h"
#include "lcu/connector.h"
#include "lcu/discovery.h"
#include "no_processes.h"
#include "temp_dir.h"

namespace kestrova {
namespace {

using testing::ChildProcess;
using testing::ScopedEnv;
using testing::TempDir;

struct LockfileCase {
    const char* name;
    std::string content;
    // When false, parse_lockfile must return nothing, and the port and token of the row are not
    // looked at.
    bool accepted;
    std::string port;
    std::string token;
};

class LockfileCases : public ::testing::TestWithParam<LockfileCase> {};

TEST_P(LockfileCases, ParsesAsTheClientWritesIt) {
    const LockfileCase& c = GetParam();
    const auto fields = parse_lockfile(c.content);
    ASSERT_EQ(fields.has_value(), c.accepted);
    if (fields) {
        EXPECT_EQ(fields->port, c.port);
        // Compared inside EXPECT_TRUE so that a failure does not print the token.
        EXPECT_TRUE(fields->token == c.token);
    }
}

// The port is the third field and the token the fourth; at least five fields are needed and
// further ones are ignored. Values are not judged here, so an empty port is accepted, but bytes
// that are not UTF-8 reject the whole text. The byte order mark stands in a literal of its own
// because the a and b after it are hex digits and would be read as part of the last escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockfileCases,
    ::testing::Values(
        LockfileCase{"FiveFields", "LeagueClient:1:5000:tok:https", true, "5000", "tok"},
        LockfileCase{"FiveFieldsAndLineEnd", "LeagueClient:1:5000:tok:https\r\n", true, "5000", "tok"},
        LockfileCase{"BlanksAround", "  \tLeagueClient:1:5000:tok:https \n", true, "5000", "tok"},
        LockfileCase{"SixFields", "a:b:5000:tok:https:extra", true, "5000", "tok"},
        LockfileCase{"EmptyPort", "a:b::tok:https", true, "", "tok"},
        LockfileCase{"EmptyToken", "a:b:5000::https", true, "5000", ""},
        LockfileCase{"FourFields", "a:b:5000:tok", false, "", ""}, LockfileCase{"Empty", "", false, "", ""},
        LockfileCase{"NotUtf8", "a:b:5000:t\xff\xfe:https", false, "", ""},
        LockfileCase{"ByteOrderMarkIsPartOfFirstField",
                     "\xEF\xBB\xBF"
                     "a:b:1:t:https",
                     true, "1", "t"}),
    kestrova::testing::CaseName());

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    // nullopt means that the option is absent or has no value after it; an empty string means that
    // it was given with an empty value.
    std::optional<std::string> port;
};

class ArgumentValueCases : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentValueCases, FirstMatchDecides) {
    const ArgumentCase& c = GetParam();
    EXPECT_EQ(argument_value(c.arguments, "--app-port"), c.port);
}

// The first argument that matches ends the search, even with an empty value: {"--app-port=",
// "--app-port", "5000"} gives "" and not "5000". In the two-argument form the next argument is
// taken as it is, even if it looks like an option. A name counts only if it ends there or is
// followed by "=", so "--app-portx=1" is passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentValueCases,
    ::testing::Values(
        ArgumentCase{"TwoArguments", {"x.exe", "--app-port", "5000"}, "5000"},
        ArgumentCase{"OneArgument", {"x.exe", "--app-port=5000"}, "5000"},
        ArgumentCase{"OneArgumentEmpty", {"--app-port="}, ""},
        ArgumentCase{"EverythingAfterFirstEquals", {"--app-port=a=b"}, "a=b"},
        ArgumentCase{"EmptyOneArgumentBeforeTwoArgumentForm", {"--app-port=", "--app-port", "5000"}, ""},
        ArgumentCase{"LastArgumentWithoutValue", {"x.exe", "--app-port"}, std::nullopt},
        ArgumentCase{
            "NextArgumentTakenWhole", {"--app-port", "--remoting-auth-token=t"}, "--remoting-auth-token=t"},
        ArgumentCase{"LongerOptionDoesNotMatch", {"--app-portx=1", "--app-port-x", "2"}, std::nullopt},
        ArgumentCase{"LetterCaseMatters", {"--APP-PORT", "1"}, std::nullopt},
        ArgumentCase{"Absent", {"x.exe", "--other", "1"}, std::nullopt},
        ArgumentCase{"NoArguments", {}, std::nullopt}),
    kestrova::testing::CaseName());

// What the platform probe prints of a client: the token never, in either form or in a lockfile.
TEST(Masking, TokensNeverShow) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {{"LeagueClientUx.exe", "--app-port=5000", "--remoting-auth-token=s3cret", "--riotclient-tencent"},
         {"LeagueClientUx.exe", "--app-port=5000", "--remoting-auth-token=***", "--riotclient-tencent"}},
        {{"x.exe", "--remoting-auth-token", "s3cret", "--app-port", "5000"},
         {"x.exe", "--remoting-auth-token", "***", "--app-port", "5000"}},
        // Taken whole as the token by discovery, so hidden whole.
        {{"--remoting-auth-token", "--app-port=5000"}, {"--remoting-auth-token", "***"}},
        {{"--remoting-auth-token=a=b", "--riotclient-auth-token=c"},
         {"--remoting-auth-token=***", "--riotclient-auth-token=***"}},
        {{"--remoting-auth-token"}, {"--remoting-auth-token"}},
        {{"--app-port=5000", "--token-file=x", "s3cret-token"},
         {"--app-port=5000", "--token-file=x", "s3cret-token"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(masked_arguments(c.arguments), c.shown) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(masked_lockfile("LeagueClient:1234:5000:s3cret:https\r\n"), "LeagueClient:1234:5000:***:***");
    EXPECT_EQ(masked_lockfile("a:b:5000:s3cret:https:more"), "a:b:5000:***:***:***");
    EXPECT_EQ(masked_lockfile("a:b:5000:s3cret"), "a:b:5000:***");
}

// Discovery against real files, with the environment pointed at temporary folders.
class LockfileDiscovery : public ::testing::Test {
  protected:
    // The same path below the root is expected for all three variables.
    static std::filesystem::path lockfile_in(const std::filesystem::path& root) {
        return root / "Riot Games" / "LeagueClient" / "lockfile";
    }
    void write_lockfile(const std::filesystem::path& root, const std::string& content) {
        std::filesystem::create_directories(lockfile_in(root).parent_path());
        // Binary mode writes the bytes unchanged, which the test with invalid UTF-8 relies on. The
        // stream is a temporary, so the file is closed, and its content written out, when the
        // statement ends.
        std::ofstream(lockfile_in(root), std::ios::binary) << content;
    }

    // Declared before the ScopedEnv members, whose initialisers need the paths. Destruction runs
    // the other way, so the variables stop pointing at the folders before the folders go.
    TempDir local, programs, programs_x86;
    ScopedEnv env_local{"LOCALAPPDATA", local.path()};
    ScopedEnv env_programs{"PROGRAMFILES", programs.path()};
    ScopedEnv env_programs_x86{"PROGRAMFILES(X86)", programs_x86.path()};
    LCUConnector connector{kestrova::testing::no_processes()};
};

// No lockfile is written here: candidates are places to look, listed whether or not a file exists.
TEST_F(LockfileDiscovery, EnvironmentCandidatesInOrder) {
    EXPECT_EQ(lockfile_candidates({}),
              (std::vector<std::filesystem::path>{lockfile_in(local.path()), lockfile_in(programs.path()),
                                                  lockfile_in(programs_x86.path())}));
}

TEST_F(LockfileDiscovery, EmptyOrUnsetVariableGivesNoCandidate) {
    // These two cover the fixture's own settings for this test, one with an empty value and one
    // with the variable removed. Only PROGRAMFILES(X86) still names a folder.
    ScopedEnv empty("LOCALAPPDATA", "");
    ScopedEnv unset("PROGRAMFILES", nullptr);
    EXPECT_EQ(lockfile_candidates({}), std::vector<std::filesystem::path>{lockfile_in(programs_x86.path())});
}

// The first candidate, under LOCALAPPDATA, has no file, so the search moves on to the second and
// must stop there without reaching 3333.
TEST_F(LockfileDiscovery, FirstReadableCandidateWins) {
    write_lockfile(programs.path(), "LeagueClient:1:2222:second:https");
    write_lockfile(programs_x86.path(), "LeagueClient:1:3333:third:https");
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.port(), "2222");
}

// Each of the first two candidates fails in its own way, one when parsed and one when read, and
// neither may end the search.
TEST_F(LockfileDiscovery, UnusableCandidatesAreSkipped) {
    write_lockfile(local.path(), "LeagueClient:1:1111:tok");            // four fields
    std::filesystem::create_directories(lockfile_in(programs.path()));  // a directory, not a file
    write_lockfile(programs_x86.path(), "LeagueClient:1:3333:third:https");
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.port(), "3333");
}

TEST_F(LockfileDiscovery, NonUtf8FileIsSkipped) {
    // Apart from the token this line is well formed, so a parser that did not check the encoding
    // would connect to 1111.
    write_lockfile(local.path(), "LeagueClient:1:1111:\xC0\xAF:https");
    write_lockfile(programs.path(), "LeagueClient:1:2222:t:https");
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.port(), "2222");
}

// The three folders exist but hold no lockfile, and the connector has no process to fall back on.
TEST_F(LockfileDiscovery, NothingFoundLeavesTheConnectorAsItWas) {
    EXPECT_FALSE(connector.connect());
    EXPECT_FALSE(connector.connected());
    EXPECT_FALSE(connector.port());
}

// Works on a made-up list and touches no file. /league comes from the renderer, is repeated by two
// later entries and keeps its first place; /second follows. explorer.exe is not the client's, and
// an entry without a path has no folder to offer. Leaving out /other rests on names being compared
// with letter case. With all three variables unset, only the process folders remain.
TEST(LockfileCandidates, ProcessFoldersComeFirstAndDuplicatesKeepTheirFirstPlace) {
    ScopedEnv a("LOCALAPPDATA", nullptr), b("PROGRAMFILES", nullptr), c("PROGRAMFILES(X86)", nullptr);
    const std::vector<ProcessInfo> processes = {
        {"explorer.exe", std::filesystem::path("/w/explorer.exe"), {}},
        {"LeagueClientUxRender.exe", std::filesystem::path("/league/LeagueClientUxRender.exe"), {}},
        {"LeagueClient.exe", std::filesystem::path("/league/LeagueClient.exe"), {}},
        {"leagueclient.exe", std::filesystem::path("/other/leagueclient.exe"), {}},  // letter case differs
        {"LeagueClientUx.exe", std::nullopt, {}},                                    // path unknown
        {"LeagueClientUx.exe", std::filesystem::path("/second/LeagueClientUx.exe"), {}},
        {"LeagueClientUx.exe", std::filesystem::path("/league/LeagueClientUx.exe"), {}},
    };
    EXPECT_EQ(lockfile_candidates(processes),
              (std::vector<std::filesystem::path>{"/league/lockfile", "/second/lockfile"}));
}

// Real processes: copies of a small idle program, started under the client's names.
class ProcessDiscovery : public ::testing::Test {
  protected:
    // Wraps the real listing and keeps only programs under this test's folder, so a client that
    // happens to run on the machine cannot change the result. The root is copied into the lambda,
    // which therefore does not refer back to the fixture.
    ProcessSource only_ours() {
        return [root = folder.path()](ProcessDetails details) {
            std::vector<ProcessInfo> ours;
            for (ProcessInfo& p : list_client_processes(details)) {
                // The executable is optional: a process whose path is unknown is dropped here
                // before the path is dereferenced.
                if (p.executable && p.executable->string().starts_with(root.string())) {
                    ours.push_back(std::move(p));
                }
            }
            return ours;
        };
    }
    // Copies the idle program to the given subfolder under the given name, starts it and returns
    // once /proc shows it ready. The caller must keep the result for as long as the process has to
    // be found.
    std::unique_ptr<ChildProcess> start(const std::string& subfolder, const std::string& name,
                                        const std::vector<std::string>& arguments) {
        const auto program = testing::copy_executable(testing::built_program("tests/support/idle_child"),
                                                      folder / subfolder, name);
        auto child = std::make_unique<ChildProcess>(program, arguments);
        // Wait until the new process runs its own executable rather than the spawning one, with its command
        // line in place (the kernel sets that a moment after the executable).
        const std::filesystem::path proc = "/proc/" + std::to_string(child->pid());
        // Up to 400 tries 5 ms apart, so about 2 s of waiting before the start counts as failed.
        for (int i = 0; i < 400; ++i) {
            std::error_code ec;
            // With an error code, a link that cannot be read gives an empty path, which is just
            // another failed try and not an exception. An unreadable command line counts as empty
            // for the same reason.
            if (std::filesystem::read_symlink(proc / "exe", ec) == program &&
                !read_file(proc / "cmdline").value_or("").empty()) {
                return child;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Records the failure without ending the test, so the child is still returned and the
        // caller never gets a null pointer.
        ADD_FAILURE() << "the child process never appeared";
        return child;
    }

    TempDir folder;
    TempDir no_env;
    // With all three unset, a lockfile can be found only beside a running process.
    ScopedEnv a{"LOCALAPPDATA", nullptr}, b{"PROGRAMFILES", nullptr}, c{"PROGRAMFILES(X86)", nullptr};
};

TEST_F(ProcessDiscovery, ListingGivesNameExecutableAndArguments) {
    auto child = start("Riot", "LeagueClientUx.exe", {"--app-port", "5555", "--remoting-auth-token=abc"});
    const auto processes = only_ours()(ProcessDetails::kExecutableAndArguments);
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].name, "LeagueClientUx.exe");
    EXPECT_EQ(processes[0].executable, folder / "Riot" / "LeagueClientUx.exe");
    // The first argument is the program's own path, and an option written with "=" stays in one
    // piece; splitting it is left to argument_value.
    EXPECT_EQ(processes[0].arguments,
              (std::vector<std::string>{(folder / "Riot" / "LeagueClientUx.exe").string(), "--app-port",
                                        "5555", "--remoting-auth-token=abc"}));
    // The lockfile's pass asks for no command line, and none is read.
    const auto without = only_ours()(ProcessDetails::kExecutable);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].executable, folder / "Riot" / "LeagueClientUx.exe");
    EXPECT_TRUE(without[0].arguments.empty());
}

TEST_F(ProcessDiscovery, ClientFoundThroughItsCommandLineInBothForms) {
    auto child = start("Riot", "LeagueClientUx.exe", {"--app-port=6001", "--remoting-auth-token", "tok"});
    LCUConnector connector(only_ours());
    ASSERT_TRUE(connector.connect());  // no lockfile there, so the command line is read
    EXPECT_EQ(connector.port(), "6001");
    EXPECT_TRUE(connector.endpoint() && connector.endpoint()->token == "tok");
}

TEST_F(ProcessDiscovery, ProcessWithEmptyPortOrOtherLetterCaseIsSkipped) {
    // The empty value matches first, so 7000 is never reached and the process offers no usable
    // port.
    auto empty_port =
        start("A", "LeagueClientUx.exe", {"--app-port=", "--app-port", "7000", "--remoting-auth-token=t"});
    auto wrong_case = start("B", "leagueclientux.exe", {"--app-port=7001", "--remoting-auth-token=t"});
    const auto listed = only_ours()(ProcessDetails::kExecutableAndArguments);
    EXPECT_EQ(listed.size(), 1u) << "only the client's own names are listed";
    LCUConnector connector(only_ours());
    // Calls the command-line step directly, so the result does not depend on the lockfile search
    // that connect() does first.
    EXPECT_FALSE(ConnectorAccess::try_process_args(connector));
    // The counterpart to the failure above: the same connector now succeeds, so the first process
    // was passed over and did not end the search.
    auto good = start("C", "LeagueClientUx.exe", {"--app-port=7002", "--remoting-auth-token=t"});
    EXPECT_TRUE(ConnectorAccess::try_process_args(connector));
    EXPECT_EQ(connector.port(), "7002");
}

// Which process and which source decide: only the client's own command line counts, and a lockfile beside
// the client comes before any command line.
TEST_F(ProcessDiscovery, LockfileFirstAndOnlyTheClientsOwnCommandLine) {
    struct Process {
        std::string folder;
        std::string name;
        std::vector<std::string> arguments;
    };
    struct Case {
        const char* name;
        std::vector<Process> processes;
        std::optional<std::string> lockfile_in;  // a lockfile for port 7002 in this folder
        std::optional<std::string> port;         // what connect() finds; none: not found
    };
    // Each source has a port of its own, 7001 for the renderer, 7002 for the lockfile and 7003 for
    // the command line, so the port found tells which source decided.
    const std::vector<Case> cases = {
        {"the renderer's port is not the client's",
         {{"Riot", "LeagueClientUxRender.exe", {"--app-port=7001", "--remoting-auth-token=t"}}},
         std::nullopt,
         std::nullopt},
        {"the lockfile beside the client wins over its command line",
         {{"Riot", "LeagueClientUx.exe", {"--app-port=7003", "--remoting-auth-token=t"}}},
         "Riot",
         "7002"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string own = "case" + std::to_string(i);  // each case in folders of its own
        // Holds the processes for the whole case; a child dropped earlier might be gone before
        // connect() lists them.
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (const Process& p : c.processes) {
            children.push_back(start(own + "/" + p.folder, p.name, p.arguments));
        }
        if (c.lockfile_in) {
            // Written after the processes start, because start() is what puts the program, and so
            // the folder, in place.
            std::ofstream(folder / own / *c.lockfile_in / "lockfile") << "LeagueClient:1:7002:tok:https\n";
        }
        LCUConnector connector(only_ours());
        // A failed connect() becomes nullopt, so one comparison serves both the rows that find a
        // port and those that must not.
        EXPECT_EQ(connector.connect() ? connector.port() : std::nullopt, c.port);
        children.clear();  // the next case sees none of these
    }
}

// Three processes under three client names share one folder, which must give one candidate and not
// three. They are started without arguments, so 8123 can have come only from the lockfile.
TEST_F(ProcessDiscovery, SeveralClientProcessesInOneFolderGiveOneLockfile) {
    auto ux = start("Riot", "LeagueClientUx.exe", {});
    auto main = start("Riot", "LeagueClient.exe", {});
    auto render = start("Riot", "LeagueClientUxRender.exe", {});
    EXPECT_EQ(lockfile_candidates(only_ours()(ProcessDetails::kExecutable)),
              std::vector<std::filesystem::path>{folder / "Riot" / "lockfile"});
    std::ofstream(folder / "Riot" / "lockfile") << "LeagueClient:1:8123:tok:https\n";
    LCUConnector connector(only_ours());
    ASSERT_TRUE(connector.connect());
    EXPECT_EQ(connector.port(), "8123");
}

// Which source gives the connection when the lockfile may be left over: the lockfile in LOCALAPPDATA
// carries a real process id (of a child that runs, or of one that was reaped), and the client's command
// line comes from a process listing of the test's making.
class LeftoverLockfile : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kClientPid = 4242;  // the listed client's (made up)
    enum class Client { kNone, kReadable, kRefused, kWithoutOptions };

    LeftoverLockfile() {
        const ChildProcess reaped(testing::built_program("tests/support/idle_child"), {});
        gone = std::to_string(reaped.pid());
    }
    void write_lockfile(const std::string& pid) {
        local.write("Riot Games/LeagueClient/lockfile", "LeagueClient:" + pid + ":7001:lock-token:https");
    }
    void list(Client client) {
        processes.clear();
        const std::string ux = "LeagueClientUx.exe";
        switch (client) {
            case Client::kNone:
                break;
            case Client::kReadable:
                processes.push_back(
                    {ux, std::nullopt, {ux, "--app-port=7002", "--remoting-auth-token=t"}, kClientPid});
                break;
            case Client::kRefused:
                processes.push_back({ux, std::nullopt, {}, kClientPid, true});
                break;
            case Client::kWithoutOptions:
                processes.push_back({ux, std::nullopt, {ux, "--riotclient-tencent"}, kClientPid});
                break;
        }
    }
    std::optional<std::string> found() { return connector.connect() ? connector.port() : std::nullopt; }

    TempDir local;
    ScopedEnv env_local{"LOCALAPPDATA", local.path()};
    ScopedEnv b{"PROGRAMFILES", nullptr}, c{"PROGRAMFILES(X86)", nullptr};
    const ChildProcess alive_child{testing::built_program("tests/support/idle_child"), {}};
    const std::string alive = std::to_string(alive_child.pid());
    std::string gone;
    std::vector<ProcessInfo> processes;
    LCUConnector connector{[this](ProcessDetails) { return processes; }};
};

TEST_F(LeftoverLockfile, OnlyARunningClientsLockfileCounts) {
    struct Case {
        const char* name;
        std::optional<std::string> pid;  // the lockfile's pid field; "alive" and "gone" stand for real ids
        Client client;
        std::optional<std::string> port;  // what connect() finds (lockfile 7001, command line 7002)
        bool unreadable;                  // the client is told as unreadable
    };
    const std::vector<Case> cases = {
        {"leftover lockfile, client found by its command line", "gone", Client::kReadable, "7002", false},
        {"leftover lockfile and no client", "gone", Client::kNone, std::nullopt, false},
        {"leftover lockfile and a client that refuses to be read", "gone", Client::kRefused, std::nullopt,
         true},
        {"a running client's lockfile comes first", "alive", Client::kReadable, "7001", false},
        {"a running client's lockfile serves though its command line is refused", "alive", Client::kRefused,
         "7001", false},
        {"no lockfile, command line refused", std::nullopt, Client::kRefused, std::nullopt, true},
        {"a command line without the options is no refusal", std::nullopt, Client::kWithoutOptions,
         std::nullopt, false},
        {"a pid field that is no number: taken on its content", "LeagueClient", Client::kNone, "7001", false},
        {"pid 0 names no process", "0", Client::kNone, std::nullopt, false},
        {"a pid beyond any process id", "4294967296", Client::kNone, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local / "Riot Games/LeagueClient/lockfile");
        if (c.pid) {
            write_lockfile(*c.pid == "alive" ? alive : *c.pid == "gone" ? gone : *c.pid);
        }
        list(c.client);
        connector.reset();
        EXPECT_EQ(found(), c.port);
        EXPECT_EQ(connector.unreadable_clients(),
                  c.unreadable ? std::vector<std::uint32_t>{kClientPid} : std::vector<std::uint32_t>{});
    }
}

// A session from a running client's lockfile that failed (the monitor gave up on it) sends the next search
// to the command line before that lockfile, once; a plain reset keeps the order.
TEST_F(LeftoverLockfile, AfterAFailedLockfileSessionTheCommandLineComesFirst) {
    write_lockfile(alive);
    struct Step {
        const char* name;
        void (LCUConnector::*reset)();
        Client client;
        std::string port;
    };
    const std::vector<Step> steps = {
        {"first search", &LCUConnector::reset, Client::kReadable, "7001"},
        {"plain reset", &LCUConnector::reset, Client::kReadable, "7001"},
        {"lockfile session failed", &LCUConnector::reset_after_failure, Client::kReadable, "7002"},
        {"command-line session failed", &LCUConnector::reset_after_failure, Client::kReadable, "7001"},
        {"failed, and no client: the same lockfile after all", &LCUConnector::reset_after_failure,
         Client::kNone, "7001"},
        {"the search after that is as ever", &LCUConnector::reset, Client::kReadable, "7001"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (connector.*step.reset)();
        list(step.client);
        EXPECT_EQ(found(), step.port);
    }
}

}  // namespace
}  // namespace kestrova
