#include "control_client.h"

#include <stdexcept>

namespace kestrova::sim::harness {

ControlClient::ControlClient(int port) : _client("127.0.0.1", port) {
    // Both limits are in seconds; running into either one gives a failed result, which `send`
    // turns into an empty reply.
    _client.set_connection_timeout(5);
    _client.set_read_timeout(30);
}

ControlClient::Reply ControlClient::send(const std::string& method, const std::string& path,
                                         const std::string& body) {
    std::lock_guard lock(_lock);
    httplib::Result result = method == "GET"      ? _client.Get(path)
                             : method == "DELETE" ? _client.Delete(path, body, "application/json")
                                                  : _client.Post(path, body, "application/json");
    if (!result) {
        return {};
    }
    return {result->status, nlohmann::json::parse(result->body, nullptr, false)};
}

nlohmann::json ControlClient::post(const std::string& path, const nlohmann::json& body) {
    Reply reply = send("POST", path, body.dump());
    // Other success codes, such as 204, count as failures here too.
    if (reply.status != 200) {
        throw std::runtime_error("control POST " + path + " " + body.dump() +
                                 " failed: " + std::to_string(reply.status) + " " + reply.body.dump());
    }
    return reply.body;
}

nlohmann::json ControlClient::get(const std::string& path) {
    Reply reply = send("GET", path);
    if (reply.status != 200) {
        throw std::runtime_error("control GET " + path + " failed: " + std::to_string(reply.status));
    }
    return reply.body;
}

void ControlClient::enter_champ_select(const nlohmann::json& change) {
    // Null, {} and [] all count as empty and ask for the plain phase without a "champ_select"
    // entry.
    if (change.empty()) {
        set_phase("champ-select");
        return;
    }
    post("/phase", {{"phase", "champ-select"}, {"champ_select", change}});
}

std::vector<nlohmann::json> ControlClient::requests_to(const std::string& path) {
    std::vector<nlohmann::json> matching;
    for (const nlohmann::json& request : requests()) {
        // An entry without "path" reads as an empty string, so it is passed over rather than
        // throwing, unless `path` is empty itself.
        if (request.value("path", "") == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

namespace {

// A steady_clock reading the simulator logged in microseconds.
std::chrono::steady_clock::time_point steady(const nlohmann::json& microseconds) {
    // The count is taken from this process's own clock epoch, so comparing it with local readings
    // relies on both processes sharing one steady clock. With nanosecond ticks, 1500 microseconds
    // become 1500000.
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::microseconds(microseconds.get<long long>())));
}

// A colour the simulator sent as [r, g, b].
ControlClient::Rgb rgb(const nlohmann::json& channels) {
    return {channels.at(0).get<int>(), channels.at(1).get<int>(), channels.at(2).get<int>()};
}

}  // namespace

std::vector<ControlClient::LoggedRequest> ControlClient::request_log(const std::optional<std::string>& path) {
    std::vector<LoggedRequest> records;
    for (const nlohmann::json& entry : requests()) {
        if (path && entry.value("path", "") != *path) {
            continue;
        }
        LoggedRequest record;
        record.id = entry.at("id").get<long long>();
        record.method = entry.at("method").get<std::string>();
        record.path = entry.at("path").get<std::string>();
        if (!entry.at("status").is_null()) {
            record.status = entry["status"].get<int>();
        }
        if (!entry.at("fault").is_null()) {
            record.fault = entry["fault"].get<std::string>();
        }
        record.arrived = steady(entry.at("arrived_us"));
        if (!entry.at("answered_us").is_null()) {
            record.answered = steady(entry["answered_us"]);
        }
        record.connection = entry.at("connection").get<long long>();
        record.connected = steady(entry.at("connected_us"));
        records.push_back(std::move(record));
    }
    return records;
}

void ControlClient::clear_requests() {
    if (send("DELETE", "/requests").status != 200) {
        throw std::runtime_error("control DELETE /requests failed");
    }
}

std::vector<ControlClient::LoggedEvent> ControlClient::events(const std::optional<std::string>& uri) {
    std::vector<LoggedEvent> records;
    // The loop keeps the temporary returned by `get` alive until it ends, as it iterates over that
    // value directly.
    for (const nlohmann::json& entry : get("/events")) {
        if (uri && entry.value("uri", "") != *uri) {
            continue;
        }
        LoggedEvent record;
        record.id = entry.at("id").get<long long>();
        record.uri = entry.at("uri").get<std::string>();
        record.event_type = entry.at("event_type").get<std::string>();
        record.changed = steady(entry.at("changed_us"));
        // A null "sent_us" leaves `sent` at its default, while "changed_us" must hold a number.
        if (!entry.at("sent_us").is_null()) {
            record.sent = steady(entry["sent_us"]);
        }
        record.streams = entry.at("streams").get<int>();
        records.push_back(std::move(record));
    }
    return records;
}

void ControlClient::clear_events() {
    if (send("DELETE", "/events").status != 200) {
        throw std::runtime_error("control DELETE /events failed");
    }
}

int ControlClient::open_streams() {
    return state().at("streams").at("open").get<int>();
}

std::vector<ControlClient::PortraitLook> ControlClient::portraits() {
    std::vector<PortraitLook> looks;
    // The answer needs a name: looping over `get(...).at("champions")` would, before C++23,
    // destroy the document while its array was still being read.
    const nlohmann::json portraits = get("/portraits");
    for (const nlohmann::json& entry : portraits.at("champions")) {
        looks.push_back({entry.at("id").get<int>(), entry.at("character").get<std::string>(),
                         rgb(entry.at("colour")), rgb(entry.at("ink")), entry.at("path").get<std::string>()});
    }
    return looks;
}

ControlClient::PortraitLook ControlClient::portrait(int id) {
    // Each call fetches the whole list again, and the first entry with this id is returned as a
    // copy.
    for (PortraitLook& look : portraits()) {
        if (look.id == id) {
            return look;
        }
    }
    throw std::runtime_error("client-sim draws no picture for champion " + std::to_string(id));
}

}  // namespace kestrova::sim::harness
