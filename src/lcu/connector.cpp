#include "lcu/connector.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "lcu/discovery.h"

namespace kestrova {

LCUConnector::LCUConnector() : LCUConnector(ProcessSource(list_client_processes)) {}

LCUConnector::LCUConnector(ProcessSource processes) : _processes(std::move(processes)) {}

LCUConnector::~LCUConnector() = default;

bool LCUConnector::connect() {
    _unreadable.clear();
    const std::optional<std::filesystem::path> failed = std::exchange(_failed_lockfile, std::nullopt);
    bool found = false;
    if (!failed) {
        found = _try_lockfile() || _try_process_args();
    } else {
        // The lockfile whose session failed comes after the command line; the candidates before it keep
        // their place.
        const std::vector<std::filesystem::path> candidates =
            lockfile_candidates(_processes(ProcessDetails::kExecutable));
        const auto split = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const auto& candidate) { return same_path(candidate, *failed); });
        const std::span<const std::filesystem::path> all(candidates);
        const auto before = all.first(static_cast<size_t>(split - candidates.begin()));
        const auto after = all.subspan(before.size());
        found = _try_lockfiles(before) || _try_process_args() || _try_lockfiles(after);
    }
    if (found) {
        _unreadable.clear();
    }
    return found;
}

void LCUConnector::reset_after_failure() {
    _failed_lockfile = std::exchange(_lockfile_in_use, std::nullopt);
    reset();
}

bool LCUConnector::_try_lockfile() {
    return _try_lockfiles(lockfile_candidates(_processes(ProcessDetails::kExecutable)));
}

bool LCUConnector::_try_lockfiles(std::span<const std::filesystem::path> candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        const std::optional<std::string> content = read_file(candidate);
        if (!content) {
            continue;
        }
        const std::optional<LockfileFields> fields = parse_lockfile(*content);
        if (fields && lockfile_client_may_run(*fields)) {
            _found(fields->port, fields->token);
            _lockfile_in_use = candidate;
            return true;
        }
    }
    return false;
}

bool LCUConnector::_try_process_args() {
    std::vector<std::uint32_t> refused;
    for (const ProcessInfo& process : _processes(ProcessDetails::kExecutableAndArguments)) {
        if (!is_client_ux_name(process.name)) {
            continue;
        }
        const auto port = argument_value(process.arguments, "--app-port");
        const auto token = argument_value(process.arguments, "--remoting-auth-token");
        if (port && !port->empty() && token && !token->empty()) {
            _found(*port, *token);
            _lockfile_in_use.reset();
            return true;
        }
        // Only a refusal makes the client unreadable: a command line without the options is no sign of
        // missing rights.
        if (process.arguments_refused && process.arguments.empty()) {
            refused.push_back(process.pid);
        }
    }
    _unreadable = std::move(refused);
    return false;
}

void LCUConnector::_found(const std::string& port, const std::string& token) {
    std::lock_guard lock(_lock);
    _endpoint = ClientEndpoint::of(port, token);
    _connected.store(true, std::memory_order_release);
}

void LCUConnector::reset() {
    std::lock_guard lock(_lock);
    _endpoint.reset();
    _connected.store(false, std::memory_order_release);
}

std::optional<ClientEndpoint> LCUConnector::endpoint() const {
    std::lock_guard lock(_lock);
    return _endpoint;
}

std::optional<std::string> LCUConnector::port() const {
    std::lock_guard lock(_lock);
    if (!_endpoint) {
        return std::nullopt;
    }
    return _endpoint->port;
}

}  // namespace kestrova
