// platform-probe's output is pasted where others read it: it lists the client as discovery sees it, and
// never shows the client's token, neither from its command line nor from its lockfile.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "temp_dir.h"

namespace kestrova {
namespace {

using testing::ChildProcess;
using testing::eventually;

constexpr const char* kArgumentToken = "arg-s3cret-71";
constexpr const char* kLockfileToken = "lock-s3cret-72";

// Every line platform-probe prints for processes named LeagueClientUx.
std::vector<std::string> probe_lines() {
    ChildProcess::Options options;
    options.capture_stdout = true;
    ChildProcess probe(testing::built_program("tools/platform-probe/platform-probe"), {"LeagueClientUx"},
                       options);
    std::vector<std::string> lines;
    while (auto line = probe.read_line(std::chrono::seconds(10))) {
        lines.push_back(*line);
    }
    return lines;
}

bool has_line_with(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(PlatformProbe, ListsTheClientAndItsLockfileWithEveryTokenHidden) {
    const testing::TempDir folder;
    const auto program = testing::copy_executable(testing::built_program("tests/support/idle_child"),
                                                  folder.path(), "LeagueClientUx");
    const ChildProcess client(
        program,
        {"--app-port=52011", std::string("--remoting-auth-token=") + kArgumentToken, "--riotclient-tencent"});
    folder.write("lockfile",
                 "LeagueClient:" + std::to_string(client.pid()) + ":52011:" + kLockfileToken + ":https");

    // The kernel gives the new process its own executable and command line a moment after it starts.
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        lines = probe_lines();
        return has_line_with(lines, "--app-port=52011");
    })) << ::testing::PrintToString(lines);

    EXPECT_TRUE(has_line_with(lines, "--remoting-auth-token=***")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line_with(lines, "lockfile\t" + (folder / "lockfile").string() + "\tLeagueClient:" +
                                         std::to_string(client.pid()) + ":52011:***:***\tusable"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_line_with(lines, kArgumentToken)) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_line_with(lines, kLockfileToken)) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace kestrova
