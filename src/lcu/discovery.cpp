#include "lcu/discovery.h"

#include <algorithm>
#include <charconv>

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
    return LockfileFields{std::move(fields[1]), std::move(fields[2]), std::move(fields[3])};
}

bool lockfile_client_may_run(const LockfileFields& fields) {
    const std::string& pid = fields.pid;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
        return true;
    }
    // Under wine the client may be a program of the host system, whose process ids wine does not know.
    if (running_under_wine()) {
        return true;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    // Digits beyond what a process id holds name no process.
    return error == std::errc() && end == pid.data() + pid.size() && process_running(value);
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

namespace {

constexpr std::string_view kMask = "***";

// An option whose value is a secret: the client's own token and the launcher's ("--*-auth-token").
bool is_token_option(std::string_view argument) {
    return argument.starts_with("--") && argument.ends_with("token");
}

}  // namespace

std::vector<std::string> masked_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> masked;
    masked.reserve(arguments.size());
    bool value_follows = false;
    for (const std::string& argument : arguments) {
        if (value_follows) {
            // The value is taken whole, whatever it holds, as discovery takes it.
            masked.emplace_back(kMask);
            value_follows = false;
            continue;
        }
        const size_t equals = argument.find('=');
        if (equals != std::string::npos && is_token_option(std::string_view(argument).substr(0, equals))) {
            masked.push_back(argument.substr(0, equals + 1) + std::string(kMask));
            continue;
        }
        value_follows = is_token_option(argument);
        masked.push_back(argument);
    }
    return masked;
}

std::string masked_lockfile(std::string_view content) {
    std::vector<std::string> fields = split(trim(content), ':');
    std::string masked;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            masked += ':';
        }
        masked += i < 3 ? fields[i] : std::string(kMask);
    }
    return masked;
}

}  // namespace kestrova
