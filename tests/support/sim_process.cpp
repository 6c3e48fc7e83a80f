#include "sim_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <system_error>

#include "lcu/discovery.h"
#include "os/platform.h"

namespace kestrova::sim::harness {
namespace {

using kestrova::testing::ChildProcess;
using kestrova::testing::TempDir;

// A hard link costs nothing; a copy is the fallback when the build and /tmp are different disks.
std::filesystem::path place_executable(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path source = kestrova::testing::built_program("tools/client-sim/client-sim");
    std::error_code error;
    // The error_code overload reports failure instead of throwing, which lets the copy below take
    // over.
    std::filesystem::create_hard_link(source, folder / name, error);
    if (!error) {
        return folder / name;
    }
    return kestrova::testing::copy_executable(source, folder, name);
}

// The prefix must open the line; "client-sim: port 5000" leaves "5000" after its 17 characters. A
// matching line without a number after the prefix makes stoi throw.
std::optional<int> port_from(const std::string& line, const std::string& prefix) {
    if (!line.starts_with(prefix)) {
        return std::nullopt;
    }
    return std::stoi(line.substr(prefix.size()));
}

}  // namespace

SimProcess::SimProcess(SimLaunch launch) {
    _executable = place_executable(_folder.path(), launch.executable_name);
    std::vector<std::string> arguments = launch.arguments;
    if (launch.manual) {
        arguments.emplace_back("--manual");
    }
    if (launch.timer_updates_per_second > 0) {
        arguments.insert(arguments.end(),
                         {"--timer-updates", std::to_string(launch.timer_updates_per_second)});
    }
    if (launch.swap_cooldown_s) {
        std::ostringstream seconds;
        seconds << *launch.swap_cooldown_s;
        arguments.insert(arguments.end(), {"--swap-cooldown", seconds.str()});
    }
    if (launch.lockfile) {
        arguments.insert(arguments.end(), {"--lockfile", launch.lockfile->string()});
    }
    ChildProcess::Options options;
    options.capture_stdout = true;
    _child = std::make_unique<ChildProcess>(_executable, arguments, options);

    // Generous: a sanitizer build on a busy machine starts slowly.
    const auto timeout = std::chrono::seconds(30);
    const auto first = _child->read_line(timeout);
    const auto second = first ? _child->read_line(timeout) : std::nullopt;
    const auto port = first ? port_from(*first, "client-sim: port ") : std::nullopt;
    const auto control_port = second ? port_from(*second, "client-sim: control port ") : std::nullopt;
    if (!port || !control_port) {
        throw std::runtime_error("client-sim did not print its ports; first line: " +
                                 first.value_or("(none)"));
    }
    _port = *port;
    _control_port = *control_port;
    _lines = {*first, *second};
    _searched = _lines.size();
    _control = std::make_unique<ControlClient>(_control_port);
    _reader = std::thread([this] { read_output(); });
}

SimProcess::~SimProcess() {
    // The child ends first, so that the reader sees the end of its output.
    stop(SIGTERM);
    {
        std::lock_guard lock(_lines_lock);
        // The reader leaves its loop only on this flag, not at the end of output; without it the
        // join would hang.
        _stop_reading = true;
    }
    _reader.join();
}

void SimProcess::read_output() {
    // Keeps draining the pipe: a simulator blocked on a full pipe would stop answering.
    while (true) {
        {
            std::lock_guard lock(_lines_lock);
            if (_stop_reading) {
                return;
            }
        }
        // An empty result means either a quiet child or a closed pipe, and the elapsed time tells
        // which: about 100 ms is a timeout, under 50 ms is the end.
        const auto started = std::chrono::steady_clock::now();
        if (auto line = _child->read_line(std::chrono::milliseconds(100))) {
            std::lock_guard lock(_lines_lock);
            _lines.push_back(std::move(*line));
            _new_line.notify_all();
        } else if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(50)) {
            // The output ended; read_line now returns at once.
            {
                std::lock_guard lock(_lines_lock);
                _output_ended = true;
            }
            _new_line.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

std::optional<std::string> SimProcess::wait_for_line(std::string_view text,
                                                     std::chrono::milliseconds timeout) {
    std::unique_lock lock(_lines_lock);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (; _searched < _lines.size(); ++_searched) {
            if (_lines[_searched].find(text) != std::string::npos) {
                return _lines[_searched++];
            }
        }
        // A line that arrives just as the deadline passes still gets searched, because giving up
        // also requires that nothing is left unsearched.
        if (_new_line.wait_until(lock, deadline) == std::cv_status::timeout && _searched == _lines.size()) {
            return std::nullopt;
        }
    }
}

std::vector<std::string> SimProcess::lines() {
    std::lock_guard lock(_lines_lock);
    return _lines;
}

// Empty when the process outlives the timeout. Calling it again after the process has ended sends
// no signal, so the destructor can follow a test's own stop.
std::optional<int> SimProcess::stop(int signal_number, std::chrono::milliseconds timeout) {
    if (!_child->running()) {
        return _child->wait(std::chrono::milliseconds(0));
    }
    _child->signal(signal_number);
    const std::optional<int> status = _child->wait(timeout);
    if (status) {
        // The process has ended; its last lines may still be on their way through the pipe.
        std::unique_lock lock(_lines_lock);
        _new_line.wait_for(lock, std::chrono::seconds(2), [this] { return _output_ended; });
    }
    return status;
}

LocalAppData::LocalAppData()
    : _local_app_data("LOCALAPPDATA", _folder.path()),
      _program_files("PROGRAMFILES", nullptr),
      _program_files_x86("PROGRAMFILES(X86)", nullptr) {}

std::string LocalAppData::token() const {
    return lockfile_token(lockfile());
}

// A lockfile that cannot be read or parsed gives an empty string.
std::string lockfile_token(const std::filesystem::path& lockfile) {
    const std::optional<std::string> content = read_file(lockfile);
    const std::optional<LockfileFields> fields = content ? parse_lockfile(*content) : std::nullopt;
    return fields ? fields->token : std::string();
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then tells which port it picked.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kestrova::sim::harness
