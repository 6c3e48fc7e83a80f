/*
 * Keeps a bounded list of published events in id order. `add` creates an entry with no send time
 * and hands out the id that `written` later uses to find it, once per stream that got the event.
 */
#include "event_log.h"

#include <algorithm>

namespace kestrova::sim {
namespace {

long long microseconds_of(EventLog::Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

}  // namespace

long long EventLog::add(std::string uri, std::string event_type, Clock::time_point changed) {
    std::lock_guard lock(_lock);
    // Ids go on rising after `clear`, so a late `written` for a removed entry can never match a
    // newer one.
    const long long id = _next_id++;
    _entries.push_back({id, std::move(uri), std::move(event_type), changed, std::nullopt, 0});
    if (_entries.size() > kLimit) {
        _entries.pop_front();
    }
    return id;
}

void EventLog::written(long long id, Clock::time_point when) {
    std::lock_guard lock(_lock);
    // Ids rise along the deque; the entry may be gone, cleared or pushed out meanwhile.
    const auto it = std::lower_bound(_entries.begin(), _entries.end(), id,
                                     [](const Entry& entry, long long wanted) { return entry.id < wanted; });
    // The search yields the first id not below the wanted one: looking for 5 when the oldest entry
    // is 8 finds 8, which must be left alone.
    if (it == _entries.end() || it->id != id) {
        return;
    }
    // Streams report from their own threads, possibly out of order: 500 followed by 480 stays 500.
    it->sent = it->sent ? std::max(*it->sent, when) : when;
    ++it->streams;
}

void EventLog::clear() {
    std::lock_guard lock(_lock);
    _entries.clear();
}

nlohmann::json EventLog::to_json() const {
    std::lock_guard lock(_lock);
    nlohmann::json list = nlohmann::json::array();
    for (const Entry& entry : _entries) {
        list.push_back(
            {{"id", entry.id},
             {"uri", entry.uri},
             {"event_type", entry.event_type},
             {"changed_us", microseconds_of(entry.changed)},
             {"sent_us", entry.sent ? nlohmann::json(microseconds_of(*entry.sent)) : nlohmann::json(nullptr)},
             {"streams", entry.streams}});
    }
    return list;
}

}  // namespace kestrova::sim
