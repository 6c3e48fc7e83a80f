#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "credentials.h"

namespace kestrova::sim {

// Every request the HTTPS interface received, for tests to read back over the control interface.
// Entries are added when a request arrives, so a request that hangs is listed without a status.
// Arrival and answer times are steady_clock readings: on Linux that is CLOCK_MONOTONIC, which every
// process shares, so a test or benchmark can set them against its own steady_clock.
class RequestLog {
  public:
    using Clock = std::chrono::steady_clock;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The connection a request came on: its number (from 1, in the order they were accepted) and when its
    // TLS handshake completed, so that a test can tell a request on a connection opened ahead of it.
    struct Connection {
        long long number = 0;
        Clock::time_point secured{};
    };

    // Records a request that arrived at `arrived`; returns its id for `finish`.
    long long add(std::string method, std::string path, Headers headers, AuthResult auth,
                  Clock::time_point arrived, Connection connection);
    // Records the status sent, and the fault that shaped the answer, if any; answered now.
    void finish(long long id, int status, std::string fault);
    // Forgets every entry, or those up to id `through`.
    void clear(std::optional<long long> through = std::nullopt);
    // [{"id","time","arrived_us","answered_us","method","path","headers":{name:value},"auth","status",
    // "fault","connection","connected_us"}], oldest first.
    nlohmann::json to_json() const;

  private:
    struct Entry {
        long long id;
        std::string time;
        Clock::time_point arrived;
        std::optional<Clock::time_point> answered;
        std::string method;
        std::string path;
        Headers headers;
        AuthResult auth;
        std::optional<int> status;
        std::string fault;
        Connection connection;
    };
    // A long demo must not grow without bound; tests stay far below this.
    static constexpr size_t kLimit = 10000;

    mutable std::mutex _lock;
    std::deque<Entry> _entries;
    long long _next_id = 1;
};

}  // namespace kestrova::sim
