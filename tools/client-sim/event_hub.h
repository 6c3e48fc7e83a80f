#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "event_log.h"
#include "faults.h"
#include "simulator.h"

namespace kestrova::sim {

// One frame on its way to a stream.
struct StreamFrame {
    std::shared_ptr<const std::string> payload;
    bool binary = false;
    long long event_id = 0;  // the event log's id; 0 for frames that carry no event (welcome, faults)
    Clock::time_point due;   // not written before this
};

// An open event stream as the hub sees it. Both calls only hand work to the stream's own thread, so
// the hub makes them with its lock held.
class StreamSink {
  public:
    virtual ~StreamSink() = default;
    // Queues `frame`; frames are written in the order they were queued.
    virtual void send(StreamFrame frame) = 0;
    // Shuts the connection down at once, without a close frame.
    virtual void cut() = 0;
};

// The client's event stream behind every WebSocket: turns the simulator's changes into WAMP events
// for the streams that subscribed to them, logs them, and applies the stream faults. Thread-safe.
class EventHub {
  public:
    // Starts in the simulator's first state: idle, no session. `events` gets a line when a stream
    // opens, subscribes, unsubscribes or closes; called with the hub's lock held, it must not block.
    EventHub(Faults& faults, EventLog& log, std::function<void(std::string)> events = {});
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // The simulator's change listener: called with the simulator's lock held, so it never blocks.
    void on_change(const Simulator::Change& change);

    // A stream that completed its upgrade: sends it the welcome (unless the fault says no) and returns
    // its id for the calls below.
    long long open(std::shared_ptr<StreamSink> sink);
    // The stream is gone: nothing more is sent to it. Harmless for a stream already closed.
    void close(long long stream);
    // A text message from the stream's client: subscribes and unsubscribes, ignores everything else.
    void receive(long long stream, std::string_view text);
    // The stream wrote `frame` at `when`.
    void written(long long stream, const StreamFrame& frame, Clock::time_point when);

    // Blocks until every event published so far that was due by now has been written to the streams
    // that should get it (or they closed), for at most `limit`: an HTTP answer is never written before
    // the events of the changes it follows.
    void wait_written(std::chrono::milliseconds limit);

    // Faults: cuts every open stream now; sends every open stream a round of frames it cannot use.
    // Both return how many streams were open.
    int drop_all();
    int send_malformed();

    // {"open": n, "list": [{"id", "subscriptions": [...]}]} for GET /state.
    nlohmann::json to_json() const;

    // Ends every wait for good, so that the server's threads can be joined.
    void shut_down();

  private:
    struct Stream {
        std::shared_ptr<StreamSink> sink;
        std::set<std::string, std::less<>> topics;
        // The events queued to it and not yet written, oldest first: their ids and due times.
        std::deque<std::pair<long long, Clock::time_point>> unwritten;
    };

    void _print(const std::string& text) const;
    void _publish(const std::string& uri, const char* event_type, const nlohmann::json& data,
                  Clock::time_point changed);

    Faults& _faults;
    EventLog& _log;
    const std::function<void(std::string)> _events;
    mutable std::mutex _lock;
    std::condition_variable _written;
    std::map<long long, Stream> _streams;
    long long _next_stream = 1;
    long long _last_event = 0;
    Phase _phase = Phase::kIdle;
    bool _has_session = false;
    bool _shut_down = false;
};

}  // namespace kestrova::sim
