#pragma once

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
class RequestLog {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Records a request; returns its id for `finish`.
    long long add(std::string method, std::string path, Headers headers, AuthResult auth);
    // Records the status sent, and the fault that shaped the answer, if any.
    void finish(long long id, int status, std::string fault);
    void clear();
    // [{"id","time","method","path","headers":{name:value},"auth","status","fault"}], oldest first.
    nlohmann::json to_json() const;

  private:
    struct Entry {
        long long id;
        std::string time;
        std::string method;
        std::string path;
        Headers headers;
        AuthResult auth;
        std::optional<int> status;
        std::string fault;
    };
    // A long demo must not grow without bound; tests stay far below this.
    static constexpr size_t kLimit = 10000;

    mutable std::mutex _lock;
    std::deque<Entry> _entries;
    long long _next_id = 1;
};

}  // namespace kestrova::sim
