// Process listing from /proc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/platform.h"

namespace kestrova {
namespace {

bool is_pid(const std::string& name) {
    // The empty test is needed because find_first_not_of also gives npos for an empty string, and
    // std::stoul would throw on the empty name that then passed.
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

struct Arguments {
    std::vector<std::string> list;
    // The file could not be opened for want of the right to (as under hidepid).
    bool refused = false;
};

Arguments read_arguments(const std::filesystem::path& cmdline_file) {
    Arguments arguments;
    const int fd = ::open(cmdline_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        arguments.refused = errno == EACCES || errno == EPERM;
        return arguments;
    }
    std::string raw;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof(buffer))) > 0) {
        raw.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        arguments.list.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace

std::vector<ProcessInfo> list_client_processes(ProcessDetails details) {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) {
        return processes;
    }
    for (const auto& entry : it) {
        const std::string pid = entry.path().filename().string();
        if (!is_pid(pid)) {
            continue;
        }
        ProcessInfo info;
        info.pid = static_cast<std::uint32_t>(std::stoul(pid));
        std::error_code link_error;
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        if (!link_error && !exe.empty()) {
            info.executable = exe;
            info.name = exe.filename().string();
        }
        // Without the executable (another user's process), the name comes from the command line.
        if (details == ProcessDetails::kExecutableAndArguments || info.name.empty()) {
            Arguments read = read_arguments(entry.path() / "cmdline");
            info.arguments = std::move(read.list);
            info.arguments_refused = read.refused;
        }
        if (info.name.empty() && !info.arguments.empty()) {
            info.name = std::filesystem::path(info.arguments.front()).filename().string();
        }
        if (!is_client_process_name(info.name)) {
            continue;  // not the client's, gone, a kernel thread, or nothing readable
        }
        if (details == ProcessDetails::kExecutable) {
            info.arguments.clear();
            info.arguments_refused = false;
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

}  // namespace kestrova
