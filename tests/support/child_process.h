#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::testing {

// A real child process. Killed (SIGTERM, then SIGKILL) and reaped at destruction.
class ChildProcess {
  public:
    struct Options {
        // Capture the child's standard output for `read_line`; otherwise it goes to /dev/null.
        bool capture_stdout = false;
        // Send standard error into the same capture (sanitizer reports, Qt warnings).
        bool capture_stderr = false;
        // Extra "NAME=value" entries added to the inherited environment.
        std::vector<std::string> environment;
    };

    // Starts `executable` with `arguments` (not counting argv[0], which is the executable's path).
    ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 Options options);
    ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
        : ChildProcess(executable, arguments, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }
    // The next line of standard output without its line end; absent at end of output or after `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Sends `signal` (SIGTERM by default).
    void signal(int signal_number);
    // Waits up to `timeout` for the child to end; its wait status, or absent when it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

  private:
    pid_t _pid = -1;
    int _stdout = -1;
    std::string _buffer;
    std::optional<int> _status;
};

// A copy of `source` in `folder` under `name`, executable: a real program with the name it must have.
std::filesystem::path copy_executable(const std::filesystem::path& source,
                                      const std::filesystem::path& folder, const std::string& name);

// The build folder's path of one of the project's own programs, e.g. "tests/support/idle_child".
std::filesystem::path built_program(const std::string& relative_path);

}  // namespace kestrova::testing
