#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrova::sim {

// Every event the event stream published, for benchmarks and tests to read back over the control
// interface: when its change happened and when it was written to the streams that subscribed to it.
// Times are steady_clock readings, as in the request log, so that other processes can compare them.
class EventLog {
  public:
    using Clock = std::chrono::steady_clock;

    // Records an event of `uri` ("Create", "Update" or "Delete") for a change at `changed`; returns its
    // id for `written`.
    long long add(std::string uri, std::string event_type, Clock::time_point changed);
    // One more stream got event `id`, written at `when`.
    void written(long long id, Clock::time_point when);
    void clear();
    // [{"id","uri","event_type","changed_us","sent_us","streams"}], oldest first.
    nlohmann::json to_json() const;

  private:
    struct Entry {
        long long id;
        std::string uri;
        std::string event_type;
        Clock::time_point changed;
        std::optional<Clock::time_point> sent;  // the last write
        int streams;
    };
    // A long demo must not grow without bound; tests stay far below this.
    static constexpr size_t kLimit = 10000;

    mutable std::mutex _lock;
    std::deque<Entry> _entries;
    long long _next_id = 1;
};

}  // namespace kestrova::sim
