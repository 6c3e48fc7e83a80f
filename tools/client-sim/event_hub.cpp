#include "event_hub.h"

#include <vector>

#include "wamp.h"

namespace kestrova::sim {
namespace {

constexpr std::string_view kSessionUri = "/lol-champ-select/v1/session";
constexpr std::string_view kPhaseUri = "/lol-gameflow/v1/gameflow-phase";

// The gameflow phase the client reports for each of the simulator's phases.
std::string_view gameflow_phase(Phase phase) {
    switch (phase) {
        case Phase::kIdle:
            return "Matchmaking";
        case Phase::kReadyCheck:
            return "ReadyCheck";
        case Phase::kChampSelect:
            return "ChampSelect";
        case Phase::kInGame:
            return "InProgress";
    }
    return "None";
}

// `receive` drops any other topic, so a stream's set holds at most these three strings, however
// many a client asks for.
bool is_known_topic(const std::string& topic) {
    return topic == kAllEventsTopic || topic == topic_for_uri(kSessionUri) ||
           topic == topic_for_uri(kPhaseUri);
}

std::shared_ptr<const std::string> text(std::string value) {
    return std::make_shared<const std::string>(std::move(value));
}

}  // namespace

EventHub::EventHub(Faults& faults, EventLog& log, std::function<void(std::string)> events)
    : _faults(faults), _log(log), _events(std::move(events)) {}

// Callers hold `_lock`, which keeps the lines in the order of the changes they report; an empty
// callback means no output.
void EventHub::_print(const std::string& line) const {
    if (_events) {
        _events(line);
    }
}

void EventHub::on_change(const Simulator::Change& change) {
    std::lock_guard lock(_lock);
    // Only a phase that differs from the last one is published, so a change to the session alone
    // sends no phase event. The phase goes first: on entering champion select a stream gets
    // "ChampSelect", then the session's "Create".
    if (change.phase != _phase) {
        _phase = change.phase;
        _publish(std::string(kPhaseUri), "Update", std::string(gameflow_phase(change.phase)), change.time);
    }
    // The event type follows from the session before and now: none then one is "Create", one then
    // one is "Update", one then none is "Delete" with null data, and none then none sends nothing.
    if (change.session) {
        _publish(std::string(kSessionUri), _has_session ? "Update" : "Create", *change.session, change.time);
        _has_session = true;
    } else if (_has_session) {
        _publish(std::string(kSessionUri), "Delete", nullptr, change.time);
        _has_session = false;
    }
}

void EventHub::_publish(const std::string& uri, const char* event_type, const nlohmann::json& data,
                        Clock::time_point changed) {
    // Logged even when no stream is subscribed. Taking the id under `_lock` makes ids rise in the
    // order frames are queued, which `wait_written` relies on.
    const long long id = _log.add(uri, event_type, changed);
    _last_event = id;
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw out
    // of the change listener.
    const std::string payload = nlohmann::json{{"data", data}, {"eventType", event_type}, {"uri", uri}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string topic = topic_for_uri(uri);
    // The delay counts from the change, not from now: a change at 100 ms with a delay of 50 ms is
    // due at 150 ms.
    const Clock::time_point due = changed + _faults.stream_delay().value_or(std::chrono::milliseconds(0));
    // Each text is built for the first stream that needs it and then shared by the others.
    std::shared_ptr<const std::string> to_topic;
    std::shared_ptr<const std::string> to_all;
    for (auto& [stream_id, stream] : _streams) {
        // A client subscribed to both gets the event twice, once under each topic, as from the client.
        if (stream.topics.contains(topic)) {
            if (!to_topic) {
                to_topic = text(wamp_event(topic, payload));
            }
            // The stream's thread may write this frame before the next line runs, but `written`
            // needs `_lock`, so it still finds the entry.
            stream.sink->send({to_topic, false, id, due});
            stream.unwritten.emplace_back(id, due);
        }
        if (stream.topics.contains(kAllEventsTopic)) {
            if (!to_all) {
                to_all = text(wamp_event(kAllEventsTopic, payload));
            }
            stream.sink->send({to_all, false, id, due});
            stream.unwritten.emplace_back(id, due);
        }
    }
}

long long EventHub::open(std::shared_ptr<StreamSink> sink) {
    std::lock_guard lock(_lock);
    const long long id = _next_stream++;
    // Queued before the lock is released, so the welcome comes ahead of any event.
    if (!_faults.no_welcome()) {
        sink->send({text(wamp_welcome(std::to_string(id))), false, 0, Clock::now()});
    }
    _streams[id].sink = std::move(sink);
    _print("event stream " + std::to_string(id) + " opened");
    return id;
}

void EventHub::close(long long stream) {
    {
        std::lock_guard lock(_lock);
        // Erasing also discards the stream's unwritten events, so waiters must be woken to look
        // again. A second close finds nothing and prints nothing.
        if (_streams.erase(stream) > 0) {
            _print("event stream " + std::to_string(stream) + " closed");
        }
    }
    _written.notify_all();
}

void EventHub::receive(long long stream, std::string_view message) {
    const std::optional<WampRequest> request = parse_wamp_request(message);
    if (!request || !is_known_topic(request->topic)) {
        return;
    }
    std::lock_guard lock(_lock);
    const auto it = _streams.find(stream);
    if (it == _streams.end()) {
        return;
    }
    const bool subscribe = request->type == WampType::kSubscribe;
    if (subscribe) {
        it->second.topics.insert(request->topic);
    } else {
        it->second.topics.erase(request->topic);
    }
    _print("event stream " + std::to_string(stream) +
           (subscribe ? " subscribed to " : " unsubscribed from ") + request->topic);
    if (subscribe && _faults.cut_on_subscribe()) {
        it->second.sink->cut();
        _print("event stream " + std::to_string(stream) + " cut after its subscription (fault)");
    }
}

void EventHub::written(long long stream, const StreamFrame& frame, Clock::time_point when) {
    // Such frames have no entry in `unwritten`; popping for one would retire an event that is
    // still queued.
    if (frame.event_id == 0) {
        return;
    }
    {
        std::lock_guard lock(_lock);
        const auto it = _streams.find(stream);
        if (it == _streams.end() || it->second.unwritten.empty()) {
            return;
        }
        auto& unwritten = it->second.unwritten;
        // Frames are written in queue order, so the front entry is this frame's. With ids 7, 7, 8
        // queued, the first write leaves a 7 in front and logs nothing; the second leaves 8 and
        // logs event 7 once.
        unwritten.pop_front();
        // The stream got the event once its last frame of it is written.
        if (unwritten.empty() || unwritten.front().first != frame.event_id) {
            _log.written(frame.event_id, when);
        }
    }
    _written.notify_all();
}

void EventHub::wait_written(std::chrono::milliseconds limit) {
    std::unique_lock lock(_lock);
    // Both limits are fixed on entry, so events published during the wait cannot prolong it. With
    // `last` at 12, a stream whose oldest unwritten event is 13 does not block.
    const long long last = _last_event;
    const Clock::time_point now = Clock::now();
    _written.wait_until(lock, now + limit, [&] {
        if (_shut_down) {
            return true;
        }
        for (const auto& [id, stream] : _streams) {
            // Frames go out in order, so only the oldest unwritten one can hold a stream up; one that
            // a delay holds back is not waited for.
            if (!stream.unwritten.empty() && stream.unwritten.front().first <= last &&
                stream.unwritten.front().second <= now) {
                return false;
            }
        }
        return true;
    });
}

int EventHub::drop_all() {
    int dropped = 0;
    {
        std::lock_guard lock(_lock);
        for (auto& [id, stream] : _streams) {
            stream.sink->cut();
        }
        dropped = static_cast<int>(_streams.size());
        // Cleared under the same lock as the cuts, so no later event goes to a cut stream and
        // waiters need not wait for each `close`.
        _streams.clear();
    }
    _written.notify_all();
    return dropped;
}

// The binary payload's length is given because its literal begins with a zero byte, where a plain
// conversion would stop.
int EventHub::send_malformed() {
    const nlohmann::json unknown{
        {"data", {{"phase", "nothing"}}}, {"eventType", "Update"}, {"uri", "/lol-unknown/v1/thing"}};
    // The same round for every stream, in this order: cut-off JSON, a binary frame, a message of an
    // unknown type, and an event of a topic nobody subscribed to.
    const std::vector<std::pair<std::shared_ptr<const std::string>, bool>> round = {
        {text(R"({"data": )"), false},
        {text(std::string("\x00\x01\x02\xff binary", 11)), true},
        {text(R"([42, "x"])"), false},
        {text(wamp_event(topic_for_uri("/lol-unknown/v1/thing"), unknown.dump())), false},
    };
    std::lock_guard lock(_lock);
    const Clock::time_point now = Clock::now();
    for (auto& [id, stream] : _streams) {
        for (const auto& [payload, binary] : round) {
            // Id 0 keeps these frames out of the log and of `wait_written`. They are due at once,
            // but still follow whatever the stream has queued before them.
            stream.sink->send({payload, binary, 0, now});
        }
    }
    return static_cast<int>(_streams.size());
}

nlohmann::json EventHub::to_json() const {
    std::lock_guard lock(_lock);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, stream] : _streams) {
        list.push_back({{"id", id}, {"subscriptions", stream.topics}});
    }
    return {{"open", _streams.size()}, {"list", std::move(list)}};
}

void EventHub::shut_down() {
    {
        std::lock_guard lock(_lock);
        // Set under the lock, so a waiter cannot test the flag, miss the notification and then
        // sleep.
        _shut_down = true;
    }
    _written.notify_all();
}

}  // namespace kestrova::sim
