/*
 * Keeps a bounded, mutex-guarded list of requests that is filled in two steps: `add` appends an
 * unanswered entry and hands out its id, and `finish` later looks that id up to store the answer.
 * Ids rise by one and entries are appended under the same lock, so the deque stays sorted by id,
 * which `clear` relies on. `to_json` copies the list out under that lock too, so a reader finds no
 * half-finished entry.
 */
#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kestrova::sim {
namespace {

// UTC with milliseconds, e.g. "2024-05-01T12:00:00.123Z".
std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    // For a four-digit year strftime returns the 19 characters it wrote, so the milliseconds start
    // on top of its terminator.
    std::snprintf(text + length, sizeof(text) - length, ".%03lldZ", millis);
    return text;
}

long long microseconds_of(RequestLog::Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

}  // namespace

long long RequestLog::add(std::string method, std::string path, Headers headers, AuthResult auth,
                          Clock::time_point arrived, Connection connection) {
    std::lock_guard lock(_lock);
    const long long id = _next_id++;
    _entries.push_back({id,
                        now_text(),
                        arrived,
                        std::nullopt,
                        std::move(method),
                        std::move(path),
                        std::move(headers),
                        auth,
                        std::nullopt,
                        {},
                        connection});
    // Each call adds one entry, so a single pop is enough to return to the limit.
    if (_entries.size() > kLimit) {
        _entries.pop_front();
    }
    return id;
}

void RequestLog::finish(long long id, int status, std::string fault) {
    // Read before the lock is taken, so that waiting for another thread does not count as
    // answering time.
    const Clock::time_point answered = Clock::now();
    std::lock_guard lock(_lock);
    // Searched from the newest end, where a request that was just answered usually sits. An id
    // that was evicted or cleared meanwhile matches nothing, and the call changes nothing.
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (it->id == id) {
            it->answered = answered;
            it->status = status;
            it->fault = std::move(fault);
            return;
        }
    }
}

void RequestLog::clear(std::optional<long long> through) {
    std::lock_guard lock(_lock);
    // Stops at the first id above `through`: with ids 3, 4, 5 and `through` 4, entry 5 stays.
    // `_next_id` is left alone, so a cleared id is not handed out again.
    while (!_entries.empty() && (!through || _entries.front().id <= *through)) {
        _entries.pop_front();
    }
}

nlohmann::json RequestLog::to_json() const {
    std::lock_guard lock(_lock);
    nlohmann::json list = nlohmann::json::array();
    for (const Entry& entry : _entries) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : entry.headers) {
            // A JSON object holds one value per name: of a header sent twice, the later value
            // shows.
            headers[name] = value;
        }
        list.push_back(
            {{"id", entry.id},
             {"time", entry.time},
             {"arrived_us", microseconds_of(entry.arrived)},
             {"answered_us",
              entry.answered ? nlohmann::json(microseconds_of(*entry.answered)) : nlohmann::json(nullptr)},
             {"method", entry.method},
             {"path", entry.path},
             {"headers", std::move(headers)},
             {"auth", auth_result_name(entry.auth)},
             {"status", entry.status ? nlohmann::json(*entry.status) : nlohmann::json(nullptr)},
             {"fault", entry.fault.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.fault)},
             {"connection", entry.connection.number},
             {"connected_us", microseconds_of(entry.connection.secured)}});
    }
    return list;
}

}  // namespace kestrova::sim
