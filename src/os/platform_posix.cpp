// Environment, home folder and file replacement on Linux and macOS.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "os/platform.h"

namespace kestrova {

const char* const kLineEnd = "\n";

bool running_under_wine() {
    return false;
}

bool process_running(std::uint32_t pid) {
    // kill() takes 0 and negative ids for process groups: such an id must never reach it.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 only checks: EPERM means the process is there but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so HOME="" sends home_directory on to the
    // password entry.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path home_directory() {
    if (auto home = environment_path("HOME")) {
        return *home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return ".";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        content.append(buffer, count);
    }
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart, and it has to be asked before fclose ends the stream's life.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;  // a directory reads as EISDIR
    }
    return content;
}

bool replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // rename swaps the name in one step only within one file system; write_file_atomically keeps
    // to that by creating its new file in the target's own folder.
    return std::rename(source.c_str(), target.c_str()) == 0;
}

std::string system_root_certificates() {
    return {};  // OpenSSL names its bundle file
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares the paths as written, without asking the file system: "a/../b" and "b" differ.
    return a == b;
}

}  // namespace kestrova
