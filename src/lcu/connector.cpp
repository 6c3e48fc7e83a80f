#include "lcu/connector.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "lcu/discovery.h"
#include "lcu/http_session.h"

namespace kestrova {
namespace {

std::optional<nlohmann::json> decode(const std::string& body) {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || value.is_null()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The client listens on a numeric port of 127.0.0.1. Anything else in the port field could steer the
// request elsewhere ("1@host" would make 127.0.0.1 a user name), so such a session answers every request
// as a malformed address.
std::optional<std::string> detail::client_url(const std::string& port, const std::string& endpoint) {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(port);
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return "https://127.0.0.1:" + port + endpoint;
}

std::optional<std::string> detail::client_stream_url(const std::string& port) {
    const std::optional<std::string> root = client_url(port, "/");
    if (!root) {
        return std::nullopt;
    }
    return "wss" + root->substr(std::string_view("https").size());
}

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
            _setup_session(fields->port, fields->token);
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
            _setup_session(*port, *token);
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

void LCUConnector::_setup_session(const std::string& port, const std::string& token) {
    std::string url = "https://127.0.0.1:" + port;
    HttpOptions options;
    options.verify_peer = false;  // the client issues its own certificate; the address is loopback only
    // The client is on this machine. Through a proxy the token would reach whatever answers there, and
    // with no certificate check nothing would tell.
    options.use_proxy = false;
    options.user = "riot";
    options.password = token;
    options.headers = {"Accept: application/json", "Content-Type: application/json"};
    options.connect_timeout_s = 5;
    options.stall_timeout_s = 5;
    auto fresh = std::make_unique<HttpSession>(options);

    std::unique_ptr<HttpSession> old;
    {
        std::lock_guard lock(_http_lock);
        _port = port;
        _auth_token = token;
        _base_url = std::move(url);
        _options = std::move(options);
        old = std::exchange(_session, std::move(fresh));
        _connected.store(true, std::memory_order_release);
    }
}

void LCUConnector::reset() {
    std::lock_guard lock(_http_lock);
    _session.reset();
    _options.reset();
    _port.reset();
    _auth_token.reset();
    _base_url.reset();
    _connected.store(false, std::memory_order_release);
}

GetResult LCUConnector::get(const std::string& endpoint) {
    HttpReply reply;
    {
        std::lock_guard lock(_http_lock);
        if (!_session) {
            return {std::nullopt, 0};
        }
        const std::optional<std::string> url = detail::client_url(*_port, endpoint);
        if (!url) {
            return {std::nullopt, 0};
        }
        reply = _session->get(*url);
    }
    return to_get_result(reply);
}

PostResult LCUConnector::post(const std::string& endpoint) {
    HttpReply reply;
    {
        std::lock_guard lock(_http_lock);
        if (!_session) {
            return {false, 0, nlohmann::json{{"error", "客户端未连接"}}};
        }
        const std::optional<std::string> url = detail::client_url(*_port, endpoint);
        if (!url) {
            return {false, 0, nlohmann::json{{"error", HttpSession::malformed_address_error()}}};
        }
        reply = _session->post(*url);
    }
    return to_post_result(reply);
}

std::optional<HttpOptions> LCUConnector::session_options() const {
    std::lock_guard lock(_http_lock);
    return _options;
}

std::optional<std::string> LCUConnector::url(const std::string& endpoint) const {
    std::lock_guard lock(_http_lock);
    if (!_port) {
        return std::nullopt;
    }
    return detail::client_url(*_port, endpoint);
}

std::optional<std::string> LCUConnector::stream_url() const {
    std::lock_guard lock(_http_lock);
    if (!_port) {
        return std::nullopt;
    }
    return detail::client_stream_url(*_port);
}

GetResult to_get_result(const HttpReply& reply) {
    const int status = static_cast<int>(reply.status);
    if (status != 200) {
        return {std::nullopt, status};
    }
    return {decode(reply.body), 200};
}

PostResult to_post_result(const HttpReply& reply) {
    const int status = static_cast<int>(reply.status);
    if (status == 0) {
        return {false, 0, nlohmann::json{{"error", reply.error}}};
    }
    std::optional<nlohmann::json> body = nlohmann::json::object();
    nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
    if (!value.is_discarded()) {
        body = value.is_null() ? std::nullopt : std::optional<nlohmann::json>(std::move(value));
    }
    return {status == 200 || status == 201 || status == 204, status, std::move(body)};
}

std::optional<std::string> LCUConnector::port() const {
    std::lock_guard lock(_http_lock);
    return _port;
}

std::optional<std::string> LCUConnector::auth_token() const {
    std::lock_guard lock(_http_lock);
    return _auth_token;
}

std::optional<std::string> LCUConnector::base_url() const {
    std::lock_guard lock(_http_lock);
    return _base_url;
}

}  // namespace kestrova
