// Process listing from /proc.
#include <fstream>
#include <iterator>
#include <system_error>

#include "os/platform.h"

namespace kestrova {
namespace {

bool is_pid(const std::string& name) {
    // The empty test is needed because find_first_not_of also gives npos for an empty string, and
    // std::stoul would throw on the empty name that then passed.
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Splits at NUL bytes, which end each argument in /proc. For the five bytes "ab", NUL, "c", NUL,
// the first pass takes "ab" and sets start to 3, the second takes "c" and sets it to 5, so the
// closing NUL adds no empty argument. An empty argument between two NULs is kept. A file that
// cannot be opened gives an empty list.
std::vector<std::string> read_arguments(const std::filesystem::path& cmdline_file) {
    std::ifstream in(cmdline_file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        arguments.emplace_back(raw.substr(start, end - start));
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
        // The error_code form keeps a process that has exited or denies access from ending the
        // whole listing with an exception.
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        if (!link_error && !exe.empty()) {
            info.executable = exe;
            info.name = exe.filename().string();
        }
        // Without the executable (another user's process), the name comes from the command line.
        if (details == ProcessDetails::kExecutableAndArguments || info.name.empty()) {
            info.arguments = read_arguments(entry.path() / "cmdline");
        }
        if (info.name.empty() && !info.arguments.empty()) {
            info.name = std::filesystem::path(info.arguments.front()).filename().string();
        }
        if (!is_client_process_name(info.name)) {
            continue;  // not the client's, gone, a kernel thread, or nothing readable
        }
        if (details == ProcessDetails::kExecutable) {
            // The arguments may have been read just to find the name; a caller who did not ask for
            // them gets none.
            info.arguments.clear();
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

}  // namespace kestrova
