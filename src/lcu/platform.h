#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// One running process as discovery sees it.
struct ProcessInfo {
    // The executable's file name ("LeagueClientUx.exe"); empty when it cannot be read.
    std::string name;
    // The executable's full path, when it can be read.
    std::optional<std::filesystem::path> executable;
    // The command line split into arguments, the program itself first; empty when it cannot be read.
    std::vector<std::string> arguments;
};

// The small interface to the operating system, implemented once per platform.

// The running processes in the order in which the platform enumerates them. Processes whose details
// cannot be read at all are left out.
std::vector<ProcessInfo> list_processes();

// Where discovery takes its process list from: the system by default, a filtered view in tests.
using ProcessSource = std::function<std::vector<ProcessInfo>()>;

// The value of an environment variable as a path; absent when it is unset or empty.
std::optional<std::filesystem::path> environment_path(const char* name);

// The user's home directory.
std::filesystem::path home_directory();

// The whole content of a file; absent when it cannot be read (missing, a directory, no access, an I/O error).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces `target` by `source` in one step, so that a reader sees the old file or the new one whole.
bool replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// The platform's text-file line end: CR LF on Windows, LF elsewhere.
extern const char* const kLineEnd;

// Whether two file-system paths name the same file as the platform compares them (Windows ignores
// letter case).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kestrova
