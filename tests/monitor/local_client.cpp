/*
 * Answers a test's HTTPS requests from a table of replies that the test can change while the
 * server runs. GET and POST requests go through `handle`, which records the request, parks it
 * while its method and path are held, checks its token and then looks up the reply. One mutex
 * guards the state shared by the test and the handlers, and a condition variable wakes parked
 * requests.
 */
#include "local_client.h"

#include <algorithm>
#include <fstream>

#include "base64.h"

namespace kestrova::testing {

LocalClient::LocalClient(std::string token) : _env("LOCALAPPDATA", _local.path()), _token(std::move(token)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // The handlers are registered before the server starts, so the first request already finds
    // them.
    _server.server().Get(".*", handler);
    _server.server().Post(".*", handler);
    _server.start();
}

LocalClient::~LocalClient() {
    // A parked handler would otherwise go on waiting inside `handle` and could not finish.
    release();
    _server.stop();
}

void LocalClient::write_lockfile(std::optional<int> port, std::optional<std::string> token) {
    std::string current;
    {
        // The lock covers just the copy of the token; the file is written without it.
        std::lock_guard lock(_mutex);
        current = _token;
    }
    _local.write("Riot Games/LeagueClient/lockfile",
                 "LeagueClient:1:" + std::to_string(port.value_or(_server.port())) + ":" +
                     token.value_or(current) + ":https");
}

void LocalClient::remove_lockfile() {
    std::filesystem::remove(_local / "Riot Games/LeagueClient/lockfile");
}

void LocalClient::set_token(std::string token) {
    std::lock_guard lock(_mutex);
    _token = std::move(token);
}

void LocalClient::reply(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(_mutex);
    _replies[{method, path}] = std::move(reply);
}

void LocalClient::hold(const std::string& method, const std::string& path) {
    std::lock_guard lock(_mutex);
    _held.insert({method, path});
}

void LocalClient::release() {
    {
        std::lock_guard lock(_mutex);
        _held.clear();
    }
    // Each woken handler looks for its own key in `_held` again, so the set has to be emptied
    // first.
    _released.notify_all();
}

int LocalClient::waiting() {
    std::lock_guard lock(_mutex);
    return _waiting;
}

std::vector<LocalClient::Request> LocalClient::requests() {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Requests refused with 401 count too.
int LocalClient::count(const std::string& method, const std::string& path) {
    std::lock_guard lock(_mutex);
    return static_cast<int>(std::count_if(_requests.begin(), _requests.end(), [&](const Request& r) {
        return r.method == method && r.path == path;
    }));
}

void LocalClient::clear_requests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

int LocalClient::stream_attempts() {
    std::lock_guard lock(_mutex);
    return _stream_attempts;
}

void LocalClient::handle(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(_mutex);
    if (request.get_header_value("Upgrade") == "websocket") {
        ++_stream_attempts;
        response.status = 404;
        return;
    }
    const bool authorized = request.get_header_value("Authorization") == "Basic " + base64("riot:" + _token);
    // Recorded before any waiting, so a test can see a request that still hangs. Authorization is
    // settled here as well: a token changed during the wait does not alter it.
    _requests.push_back({request.method, request.path, authorized});
    const std::pair key{request.method, request.path};
    if (_held.contains(key)) {
        ++_waiting;
        // Waiting gives up the mutex, which lets the test set replies and call `release`
        // meanwhile.
        _released.wait(lock, [&] { return !_held.contains(key); });
        --_waiting;
    }
    if (!authorized) {
        response.status = 401;
        response.set_content(R"({"message":"Unauthorized"})", "application/json");
        return;
    }
    const auto found = _replies.find({request.method, request.path});
    if (found == _replies.end()) {
        response.status = 404;
        response.set_content(R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"not found"})",
                             "application/json");
        return;
    }
    response.status = found->second.status;
    if (!found->second.body.empty()) {
        response.set_content(found->second.body, "application/json");
    }
}

}  // namespace kestrova::testing
