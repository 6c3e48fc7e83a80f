// The real kestrova program beside the simulated client: it finds the client, polls it with the right
// credentials and headers, and ends cleanly when asked to close, also while a request hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "child_process.h"
#include "eventually.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace kestrova::testing {
namespace {

// How long the close takes is checked in the plain build only: a sanitizer build on two busy cores adds
// seconds of its own (LeakSanitizer scans the whole heap at exit). There the exit status is checked alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

using namespace std::chrono_literals;
using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

class Program : public ::testing::Test {
  protected:
    Program() {
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        sim = std::make_unique<SimProcess>(launch);
        token = local.token();
        program = start_program();
    }

    // A copy of the program; copies of one test share a runtime folder, and so see each other.
    std::unique_ptr<ChildProcess> start_program() {
        ChildProcess::Options options;
        options.capture_stdout = true;
        options.capture_stderr = true;
        options.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path().string()};
        return std::make_unique<ChildProcess>(built_program("kestrova"), std::vector<std::string>{}, options);
    }

    // The session polls the simulator received, with their authentication and headers.
    std::vector<nlohmann::json> session_polls() {
        return sim->control().requests_to("/lol-champ-select/v1/session");
    }
    bool wait_for_polls(size_t count) {
        return eventually([&] { return session_polls().size() >= count; });
    }
    // Asks the program to close, as a logout or `kill` does; how long it took to end.
    std::chrono::milliseconds close_and_wait() {
        const auto start = std::chrono::steady_clock::now();
        program->signal(SIGTERM);
        const auto status = program->wait(20s);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(status.has_value()) << "still running";
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        }
        return took;
    }
    void check_output() {
        std::string output;
        while (auto line = program->read_line(100ms)) {
            output += *line + "\n";
        }
        for (const char* report : {"AddressSanitizer", "runtime error", "ThreadSanitizer", "LeakSanitizer"}) {
            EXPECT_EQ(output.find(report), std::string::npos) << output;
        }
        EXPECT_EQ(output.find(token), std::string::npos) << "the token appears in the program's output";
    }

    LocalAppData local;
    TempDir runtime;
    std::unique_ptr<SimProcess> sim;
    std::string token;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(Program, ConnectsWithCredentialsAndHeadersThenClosesPromptly) {
    ASSERT_TRUE(wait_for_polls(3));
    for (const auto& poll : session_polls()) {
        EXPECT_EQ(poll.value("auth", ""), "ok");
        EXPECT_EQ(poll["headers"].value("Accept", ""), "application/json");
        EXPECT_EQ(poll["headers"].value("Content-Type", ""), "application/json");
    }
    const auto took = close_and_wait();  // a program that does not end at all fails there, after 20 s
    if (kTimed) {
        EXPECT_LT(took, 1500ms);
    }
    check_output();
    EXPECT_TRUE(std::filesystem::exists(local.lockfile().parent_path().parent_path().parent_path() /
                                        "Kestrova" / "champion_names.json"));
}

TEST_F(Program, ClosesWithinTheWaitAndTheRequestTimeoutWhileARequestHangs) {
    ASSERT_TRUE(wait_for_polls(1));
    sim->control().post("/faults/hang", nlohmann::json::object());
    const size_t before = session_polls().size();
    ASSERT_TRUE(wait_for_polls(before + 1));  // a poll that now hangs
    // The request under way is dropped: the window closes as promptly as without it.
    const auto took = close_and_wait();
    if (kTimed) {
        EXPECT_LT(took, 1500ms);
    }
    sim->control().post("/faults/release", nlohmann::json::object());
    check_output();
}

// A second start while the first copy runs ends at once with exit code 0, says why on standard error,
// and leaves the first one polling.
TEST_F(Program, SecondCopyEndsAndSaysAnotherRuns) {
    ASSERT_TRUE(wait_for_polls(1));
    const auto second = start_program();
    const auto status = second->wait(20s);
    ASSERT_TRUE(status.has_value()) << "the second copy still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    std::string said;
    while (auto line = second->read_line(1s)) {
        said += *line + "\n";
    }
    EXPECT_NE(said.find("Kestrova 已在运行。"), std::string::npos) << said;

    EXPECT_TRUE(wait_for_polls(session_polls().size() + 3)) << "the first copy stopped polling";
    close_and_wait();
    check_output();
}

}  // namespace
}  // namespace kestrova::testing
