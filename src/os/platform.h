#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    // The process id.
    std::uint32_t pid = 0;
    // Reading the command line was refused (no right to it), as opposed to there being nothing to read:
    // the process runs with rights this program lacks. Only set when the command line was asked for.
    bool arguments_refused = false;
};

// The small interface to the operating system, implemented once per platform.

// Every process of the League client has an executable whose name begins with this.
inline constexpr std::string_view kClientProcessPrefix = "LeagueClient";
// The client's own process, whose command line carries its port and token.
inline constexpr std::string_view kClientUxName = "LeagueClientUx.exe";

// Whether `name` is the executable name of a client process (it begins with kClientProcessPrefix), and of
// the client's own process (kClientUxName). On Windows, which compares file names without letter case,
// so do these; elsewhere the letter case must match.
bool is_client_process_name(std::string_view name);
bool is_client_ux_name(std::string_view name);

namespace detail {
#ifdef _WIN32
inline constexpr bool kNamesIgnoreLetterCase = true;
#else
inline constexpr bool kNamesIgnoreLetterCase = false;
#endif
// The client's names are ASCII: only ASCII letters fold, every other byte compares as it is.
inline bool same_process_name(std::string_view a, std::string_view b) {
    const auto folded = [](char c) {
        return kNamesIgnoreLetterCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return folded(x) == folded(y); });
}
}  // namespace detail

inline bool is_client_process_name(std::string_view name) {
    return name.size() >= kClientProcessPrefix.size() &&
           detail::same_process_name(name.substr(0, kClientProcessPrefix.size()), kClientProcessPrefix);
}

inline bool is_client_ux_name(std::string_view name) {
    return detail::same_process_name(name, kClientUxName);
}

// What a process listing reads of each client process besides its name and executable.
enum class ProcessDetails { kExecutable, kExecutableAndArguments };

// The running processes of the League client (those `is_client_process_name` accepts), in the order in which
// the platform enumerates them. No other process is opened: a companion of a game has no business with the
// rest of the machine. Command lines are read only when `details` asks for them.
std::vector<ProcessInfo> list_client_processes(ProcessDetails details);

// Whether a process with id `pid` runs now, whether or not this program may open it (an elevated process
// counts). 0 names no process.
bool process_running(std::uint32_t pid);

// Where discovery takes its process list from: the system by default, a filtered view in tests.
using ProcessSource = std::function<std::vector<ProcessInfo>(ProcessDetails)>;

// The value of an environment variable as a path; absent when it is unset or empty.
std::optional<std::filesystem::path> environment_path(const char* name);

// The user's home directory.
std::filesystem::path home_directory();

// The whole content of a file; absent when it cannot be read (missing, a directory, no access, an I/O error).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces `target` by `source` in one step, so that a reader sees the old file or the new one whole.
bool replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes `content` to a new file beside `target` and then puts it in `target`'s place with `replace_file`.
// Creates `target`'s folder first. False on any failure, after removing the new file; `target` is then as
// it was.
bool write_file_atomically(const std::filesystem::path& target, std::string_view content);

// The system's trusted root certificates in PEM form, for TLS libraries that name no bundle file of
// their own (Schannel on Windows); empty where the TLS library names one.
std::string system_root_certificates();

// Whether this program is a Windows program running under wine (its ntdll then exports wine_get_version);
// false everywhere else.
bool running_under_wine();

// The platform's text-file line end: CR LF on Windows, LF elsewhere.
extern const char* const kLineEnd;

// Whether two file-system paths name the same file as the platform compares them (Windows ignores
// letter case).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kestrova
