#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "control_client.h"
#include "temp_dir.h"

namespace kestrova::sim::harness {

// How to start the simulator.
struct SimLaunch {
    // Extra command-line arguments, e.g. {"--speed", "50"} or {"--app-port=1234"}.
    std::vector<std::string> arguments;
    // --manual: nothing moves unless the test says so.
    bool manual = true;
    // The server-side pause between two accepted bench swaps; tests that swap twice want none.
    std::optional<double> swap_cooldown_s = 0.0;
    // --timer-updates: the session announced this many times a second in champion select.
    int timer_updates_per_second = 0;
    // Also write a lockfile here (--lockfile).
    std::optional<std::filesystem::path> lockfile;
    // The name the program runs under. It always runs from a private folder, so that its lockfile
    // beside the executable is its own; "LeagueClientUx.exe" makes it findable by process name.
    std::string executable_name = "client-sim";
};

// The simulator as a child process: started, its ports read, and stopped (SIGTERM) at destruction.
class SimProcess {
  public:
    explicit SimProcess(SimLaunch launch = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return _port; }
    int control_port() const { return _control_port; }
    pid_t pid() const { return _child->pid(); }
    const std::filesystem::path& executable() const { return _executable; }
    // The lockfile it keeps beside its executable.
    std::filesystem::path executable_lockfile() const { return _executable.parent_path() / "lockfile"; }
    ControlClient& control() { return *_control; }

    // The first line printed after the ports that contains `text`, waiting up to `timeout` for it.
    std::optional<std::string> wait_for_line(std::string_view text, std::chrono::milliseconds timeout);
    // Every line printed so far, the two port lines first.
    std::vector<std::string> lines();
    // Sends `signal_number` and waits for the exit; the wait status, or absent when it still runs.
    std::optional<int> stop(int signal_number, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    void read_output();

    kestrova::testing::TempDir _folder;
    std::filesystem::path _executable;
    std::unique_ptr<kestrova::testing::ChildProcess> _child;
    int _port = 0;
    int _control_port = 0;
    std::unique_ptr<ControlClient> _control;

    std::mutex _lines_lock;
    std::condition_variable _new_line;
    std::vector<std::string> _lines;
    size_t _searched = 0;  // wait_for_line looks at lines from here on
    bool _stop_reading = false;
    bool _output_ended = false;  // the reader has seen the end of the output
    std::thread _reader;
};

// A LOCALAPPDATA of its own for one scope, so that discovery (which looks for
// LOCALAPPDATA/Riot Games/LeagueClient/lockfile) finds the simulator started with `lockfile()`.
// PROGRAMFILES and PROGRAMFILES(X86) are cleared so that nothing else is found.
class LocalAppData {
  public:
    LocalAppData();
    std::filesystem::path lockfile() const {
        return _folder.path() / "Riot Games" / "LeagueClient" / "lockfile";
    }
    // The token the lockfile holds now; empty when there is none.
    std::string token() const;

  private:
    kestrova::testing::TempDir _folder;
    kestrova::testing::ScopedEnv _local_app_data;
    kestrova::testing::ScopedEnv _program_files;
    kestrova::testing::ScopedEnv _program_files_x86;
};

// The token a lockfile holds now; empty when there is none.
std::string lockfile_token(const std::filesystem::path& lockfile);

// A TCP port on 127.0.0.1 that was free a moment ago, for starting with --app-port.
int free_port();

}  // namespace kestrova::sim::harness
