/*
 * Starts a program with posix_spawn, optionally reads its output through a pipe, and ends and
 * reaps it on destruction. The constructor sets `_pid` and, when capturing, `_stdout`; `read_line`
 * gathers chunks from that pipe in `_buffer` and cuts lines off its front. `wait` stores the
 * result of the reaping in `_status`, and `signal`, `running` and the destructor go by it, so a
 * pid already reaped is not signalled. Two free functions prepare executables for such children.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrova::testing {

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           Options options) {
    std::vector<std::string> argv_text{executable.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // The pointers point into the strings of `argv_text`, so that vector must be complete before
    // this loop and outlive the spawn; growing it later could leave them dangling.
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // The inherited environment, less the variables that the options set anew (the first entry of a name
    // is the one a program reads).
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const bool replaced =
            std::any_of(options.environment.begin(), options.environment.end(),
                        [&](const std::string& own) { return name_of(own) == name_of(entry); });
        if (!replaced) {
            env_text.push_back(entry);
        }
    }
    env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (options.capture_stdout) {
        // O_CLOEXEC closes both original pipe ends in the child, while the copies made by dup2
        // stay open. Without it the child would also inherit the read end.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        // Standard error is redirected only along with captured output; otherwise the child writes
        // to the parent's own.
        if (options.capture_stderr) {
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        }
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (options.capture_stdout) {
        // The parent must give up its write end, or `read_line` would not see the end of output
        // after the child exits.
        close(pipe_fds[1]);
        _stdout = pipe_fds[0];
    }
    // posix_spawn returns the error number itself, so any nonzero value is a failure.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + executable.string());
    }
}

ChildProcess::~ChildProcess() {
    if (running()) {
        signal(SIGTERM);
        // SIGTERM gives the child up to three seconds to end by itself; SIGKILL cannot be caught,
        // and the second wait then reaps it.
        if (!wait(std::chrono::seconds(3))) {
            signal(SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }
    if (_stdout >= 0) {
        close(_stdout);
    }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The buffer is looked at before the deadline, so a complete line already read is returned
        // even with a timeout of zero.
        if (const size_t end = _buffer.find('\n'); end != std::string::npos) {
            std::string line = _buffer.substr(0, end);
            _buffer.erase(0, end + 1);
            // A line ended by "\r\n" loses both characters: "ok\r\n" comes back as "ok".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (_stdout < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{_stdout, POLLIN, 0};
        // A timeout or an interrupting signal goes back to the top, where the time left is worked
        // out afresh.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = read(_stdout, chunk, sizeof(chunk));
        // End of output or a read error closes the pipe; -1 makes the next pass return nothing and
        // keeps the destructor from closing the descriptor twice.
        if (count <= 0) {
            close(_stdout);
            _stdout = -1;
            continue;
        }
        _buffer.append(chunk, static_cast<size_t>(count));
    }
}

void ChildProcess::signal(int signal_number) {
    // Once the child is reaped, the system may give its pid to another process, which must not
    // receive the signal.
    if (_pid > 0 && !_status) {
        kill(_pid, signal_number);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A child can be reaped once, so a stored status ends the loop at once. WNOHANG keeps waitpid
    // from blocking, and a zero timeout still makes one check.
    while (!_status) {
        int status = 0;
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            _status = status;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This is the raw waitpid status, to be taken apart with WIFEXITED and its kin: on Linux, exit
    // code 3 arrives as 768.
    return _status;
}

bool ChildProcess::running() {
    return _pid > 0 && !wait(std::chrono::milliseconds(0));
}

std::filesystem::path copy_executable(const std::filesystem::path& source,
                                      const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const auto target = folder / name;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    // Adding keeps the bits already there: mode 0644 becomes 0744.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    return target;
}

std::filesystem::path built_program(const std::string& relative_path) {
    // The tests name the build folder; a benchmark started by hand uses the one it was built in.
    const char* build = std::getenv("KESTROVA_BUILD_DIR");
    return std::filesystem::path(build != nullptr ? build : KESTROVA_DEFAULT_BUILD_DIR) / relative_path;
}

}  // namespace kestrova::testing
