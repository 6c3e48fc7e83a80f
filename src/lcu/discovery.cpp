/*
 * Works out where the client's lockfile may lie and extracts connection details from lockfile text
 * or from a process's arguments. The functions only locate and parse: opening the files and
 * judging the port are left to the caller.
 */
#include "lcu/discovery.h"

#include <algorithm>

#include "util/text.h"

namespace kestrova {

std::optional<LockfileFields> parse_lockfile(std::string_view content) {
    if (!is_valid_utf8(content)) {
        return std::nullopt;
    }
    std::vector<std::string> fields = split(trim(content), ':');
    if (fields.size() < 5) {
        return std::nullopt;
    }
    // For "name:12:2999:abc:https", field 2 gives port "2999" and field 3 gives token "abc".
    return LockfileFields{std::move(fields[2]), std::move(fields[3])};
}

std::optional<std::string> argument_value(const std::vector<std::string>& arguments,
                                          std::string_view option) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == option) {
            // An option that stands last has no value, so the result is absent unless an earlier
            // argument matched.
            if (i + 1 < arguments.size()) {
                return arguments[i + 1];
            }
        } else if (argument.size() > option.size() && argument.starts_with(option) &&
                   argument[option.size()] == '=') {
            return argument.substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> lockfile_candidates(const std::vector<ProcessInfo>& processes) {
    std::vector<std::filesystem::path> candidates;
    const auto add = [&candidates](std::filesystem::path path) {
        const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                      [&path](const auto& known) { return same_path(known, path); });
        if (!seen) {
            candidates.push_back(std::move(path));
        }
    };
    for (const ProcessInfo& process : processes) {
        // A process whose executable path is absent cannot point to a folder and is skipped.
        if (is_client_process_name(process.name) && process.executable) {
            add(process.executable->parent_path() / "lockfile");
        }
    }
    for (const char* variable : {"LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"}) {
        if (auto root = environment_path(variable)) {
            add(*root / "Riot Games" / "LeagueClient" / "lockfile");
        }
    }
    return candidates;
}

}  // namespace kestrova
