// The Windows program, kestrova.exe as cross-built with mingw-w64, under wine on a virtual display beside
// the simulated client (which runs natively): it finds the client through the lockfile in wine's own
// %LOCALAPPDATA% and through a client process's command line, keeps the client's Chinese names in its
// cache, swaps on a mouse click, accepts a ready check once the switch is on, and ends with exit code 0
// when its window is closed as a window manager closes it. Run by scripts/test-windows after the mingw
// build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "eventually.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "virtual_display.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

// Bench of the champion select the tests enter, and the champions' names in the simulator's summary.
constexpr int kAshe = 22, kAhri = 103, kYasuo = 157, kGaren = 86;

// The mingw build (scripts/test-windows makes it), where kestrova.exe and the wine runner are; the
// environment can name another.
fs::path windows_build() {
    const char* folder = std::getenv("KESTROVA_WINDOWS_BUILD_DIR");
    return folder != nullptr ? fs::path(folder) : fs::path(KESTROVA_WINDOWS_BUILD_DIR);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowsProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(windows_build() / "kestrova.exe"))
            << "no kestrova.exe in KESTROVA_WINDOWS_BUILD_DIR (" << windows_build()
            << "): run scripts/test-windows";
        // Wine's desktop draws through the display of the session's first program: each test starts a
        // session of its own, on its own display.
        ASSERT_NO_FATAL_FAILURE(end_wine_session());
        local_app_data = wine_local_app_data();
        ASSERT_FALSE(local_app_data.empty()) << "wine's prefix has no user profile";
        fs::remove_all(local_app_data / "Riot Games");
        fs::remove_all(local_app_data / "Kestrova");
    }
    void TearDown() override {
        program.reset();
        client_process.reset();
        end_wine_session();  // while its display is still there
        fs::remove_all(local_app_data / "Riot Games");
        fs::remove_all(local_app_data / "Kestrova");
    }

    static void end_wine_session() {
        ChildProcess stop(windows_build() / "wine-stop", {});
        ASSERT_TRUE(stop.wait(60s).has_value()) << "the wine session did not end";
    }
    // C:\users\<name>\AppData\Local of the build's wine prefix, as a folder of this machine.
    static fs::path wine_local_app_data() {
        std::error_code ec;
        for (const auto& user :
             fs::directory_iterator(windows_build() / "wineprefix" / "drive_c" / "users", ec)) {
            if (user.path().filename() != "Public" && fs::exists(user.path() / "AppData" / "Local")) {
                return user.path() / "AppData" / "Local";
            }
        }
        return {};
    }
    // A Windows program of the build, under wine, with its output (and wine's) captured.
    std::unique_ptr<ChildProcess> start_windows_program(const fs::path& program,
                                                        std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program.string());
        ChildProcess::Options options;
        options.capture_stdout = true;
        options.capture_stderr = true;
        options.environment = {"DISPLAY=" + display.name()};
        return std::make_unique<ChildProcess>(windows_build() / "wine-run", arguments, options);
    }
    void start_kestrova() { program = start_windows_program(windows_build() / "kestrova.exe", {}); }

    std::vector<nlohmann::json> session_polls() {
        return sim->control().requests_to("/lol-champ-select/v1/session");
    }
    // The window once it shows, and where it is.
    std::optional<VirtualDisplay::Window> window() {
        std::optional<VirtualDisplay::Window> found;
        eventually([&] { return (found = display.find_window("Kestrova")).has_value(); }, 60s);
        return found;
    }
    // The champion of the player's own cell, as the client has it now; 0 for none.
    int own_champion() {
        nlohmann::json session = sim->control().state()["session"];
        if (!session.is_object()) {
            return 0;
        }
        const int cell = session.value("localPlayerCellId", -1);
        for (const auto& member : session.value("myTeam", nlohmann::json::array())) {
            if (member.value("cellId", -2) == cell) {
                return member.value("championId", 0);
            }
        }
        return 0;
    }
    // A point of the window's client area, in screen coordinates.
    void click(const VirtualDisplay::Window& window, int x, int y) {
        display.click(window.geometry.x + x, window.geometry.y + y);
    }
    // Closes the window as a window manager does; the program's exit status, or absent if it still runs.
    std::optional<int> close_and_wait(const VirtualDisplay::Window& window) {
        display.request_close(window.id);
        return program->wait(30s);
    }

    VirtualDisplay display{900, 700};
    fs::path local_app_data;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProcess> client_process;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(WindowsProgram, FindsTheLockfileKeepsChineseNamesSwapsOnAClickAcceptsAndClosesWithExitCode0) {
    SimLaunch launch;
    launch.lockfile = local_app_data / "Riot Games" / "LeagueClient" / "lockfile";
    sim = std::make_unique<SimProcess>(launch);
    start_kestrova();

    ASSERT_TRUE(eventually([&] { return !session_polls().empty(); }, 90s)) << "kestrova.exe never polled";
    for (const auto& poll : session_polls()) {
        EXPECT_EQ(poll.value("auth", ""), "ok");
    }
    // The names came from the client, in Chinese, and were kept in the cache under wine's LOCALAPPDATA.
    const fs::path cache = local_app_data / "Kestrova" / "champion_names.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(cache); }, 30s));
    const std::string names = read_text(cache);
    EXPECT_NE(names.find("\"22\": \"艾希\""), std::string::npos) << names;
    EXPECT_NE(names.find("\r\n"), std::string::npos) << "Windows line ends";

    const auto shown = window();
    ASSERT_TRUE(shown.has_value());
    sim->control().enter_champ_select({{"bench", {kAshe, kAhri, kYasuo}}, {"champion", kGaren}});
    ASSERT_TRUE(eventually([&] { return display.title(shown->id).find("选人中") != std::string::npos; }, 30s))
        << display.title(shown->id);

    // A click on the second row asks for the second bench champion.
    const auto swaps = [&] {
        return sim->control().requests_to("/lol-champ-select/v1/session/bench/swap/103");
    };
    click(*shown, 150, 110 + 42 * 2);
    ASSERT_TRUE(eventually([&] { return !swaps().empty(); }, 15s)) << "no swap request after the click";
    EXPECT_TRUE(eventually([&] { return own_champion() == kAhri; }, 15s)) << "the swap was not carried out";

    // The switch on, a ready check is accepted.
    sim->control().set_phase("idle");
    click(*shown, 492, 36);  // the switch, at the status bar's right
    sim->control().set_phase("ready-check");
    EXPECT_TRUE(eventually(
        [&] { return !sim->control().requests_to("/lol-matchmaking/v1/ready-check/accept").empty(); }, 20s));

    const auto status = close_and_wait(*shown);
    ASSERT_TRUE(status.has_value()) << "kestrova.exe still runs after the close request";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST_F(WindowsProgram, FindsTheClientThroughItsCommandLine) {
    sim = std::make_unique<SimProcess>();  // its lockfile lies beside it, out of wine's sight
    const std::string token = sim::harness::lockfile_token(sim->executable_lockfile());
    TempDir folder;
    const fs::path client = folder / "Riot Games" / "LeagueClientUx.exe";
    fs::create_directories(client.parent_path());
    fs::copy_file(windows_build() / "tests" / "support" / "idle_child.exe", client);
    client_process = start_windows_program(
        client, {"--app-port=" + std::to_string(sim->port()), "--remoting-auth-token", token});
    start_kestrova();

    ASSERT_TRUE(eventually([&] { return !session_polls().empty(); }, 90s)) << "kestrova.exe never polled";
    for (const auto& poll : session_polls()) {
        EXPECT_EQ(poll.value("auth", ""), "ok");
    }
    const auto shown = window();
    ASSERT_TRUE(shown.has_value());
    const auto status = close_and_wait(*shown);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// A second start while the first copy runs ends at once with exit code 0, and the client keeps seeing
// one poller: champion-select reads stay the first copy's interval apart.
TEST_F(WindowsProgram, SecondCopyEndsAndTheFirstStays) {
    SimLaunch launch;
    launch.lockfile = local_app_data / "Riot Games" / "LeagueClient" / "lockfile";
    sim = std::make_unique<SimProcess>(launch);
    sim->control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    start_kestrova();
    ASSERT_TRUE(eventually([&] { return !session_polls().empty(); }, 90s)) << "kestrova.exe never polled";
    const auto shown = window();
    ASSERT_TRUE(shown.has_value());

    const size_t polls_before = session_polls().size();
    const auto second = start_windows_program(windows_build() / "kestrova.exe", {});
    const auto status = second->wait(60s);
    ASSERT_TRUE(status.has_value()) << "the second copy still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

    EXPECT_FALSE(program->wait(0s).has_value()) << "the first copy ended";
    EXPECT_TRUE(display.find_window("Kestrova").has_value()) << "the first copy's window is gone";
    ASSERT_TRUE(eventually([&] { return session_polls().size() >= polls_before + 10; }, 30s));
    // One poller reads the session every 200 ms at most; two would interleave their reads.
    const auto polls = session_polls();
    for (size_t i = polls_before + 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i].value("arrived_us", 0LL) - polls[i - 1].value("arrived_us", 0LL), 100'000)
            << "two reads of the session close together at request " << i;
    }
    const auto closed = close_and_wait(*shown);
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(WIFEXITED(*closed) && WEXITSTATUS(*closed) == 0) << "wait status " << *closed;
}

// kestrova.exe listens to the client's event stream through wine's Schannel: with every session read
// hanging, champion select still begins and ends in its window, whose rows show the client's pictures.
TEST_F(WindowsProgram, FollowsTheClientsEventsWhileItsReadsHangAndShowsItsPictures) {
    SimLaunch launch;
    launch.lockfile = local_app_data / "Riot Games" / "LeagueClient" / "lockfile";
    sim = std::make_unique<SimProcess>(launch);
    start_kestrova();
    const auto shown = window();
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(eventually(
        [&] {
            const nlohmann::json streams = sim->control().state()["streams"];
            return streams.value("open", 0) == 1 && streams["list"][0]["subscriptions"].size() == 2;
        },
        90s))
        << sim->control().state()["streams"];

    sim->control().post("/faults/hang", {{"path", "/lol-champ-select/v1/session"}});
    sim->control().enter_champ_select({{"bench", {kAshe, kAhri, kYasuo}}, {"champion", kGaren}});
    ASSERT_TRUE(eventually([&] { return display.title(shown->id).find("选人中") != std::string::npos; }, 30s))
        << "champion select did not begin: " << display.title(shown->id);
    // The second row's picture: Ahri's colour somewhere in its band, left of the name.
    const auto colour = sim->control().portrait(kAhri).colour;
    const unsigned long rgb = (static_cast<unsigned long>(colour.r) << 16) |
                              (static_cast<unsigned long>(colour.g) << 8) |
                              static_cast<unsigned long>(colour.b);
    const VirtualDisplay::Geometry second_row{shown->geometry.x, shown->geometry.y + 110 + 42 * 2 - 16, 150,
                                              32};
    EXPECT_TRUE(eventually([&] { return display.shows_colour(second_row, rgb); }, 30s))
        << "no picture of Ahri";
    if (const char* folder = std::getenv("KESTROVA_SCREENSHOTS")) {
        display.screenshot((fs::path(folder) / "windows-portraits.png").string());
    }

    sim->control().set_phase("idle");
    EXPECT_TRUE(eventually([&] { return display.title(shown->id) == "Kestrova"; }, 30s))
        << "champion select did not end: " << display.title(shown->id);
    sim->control().post("/faults/clear");
    const auto status = close_and_wait(*shown);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// The window case of the Windows platform tests needs a desktop, which wine has only on a display.
TEST_F(WindowsProgram, SecondCopyRestoresTheFirstWindowFromTheTaskbar) {
    const auto tests = start_windows_program(windows_build() / "tests" / "os" / "test_platform_windows.exe",
                                             {"--gtest_filter=WindowsSingleInstance.*"});
    std::string output;
    while (auto line = tests->read_line(60s)) {
        output += *line + "\n";
    }
    const auto status = tests->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace kestrova::testing
