#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lcu/transfer_loop.h"
#include "monitor/champion_entry.h"
#include "monitor/internet_loop.h"
#include "monitor/monitor_events.h"
#include "monitor/portrait_queue.h"
#include "monitor/swap_machine.h"
#include "os/fine_timer.h"

namespace kestrova {

class LCUConnector;
class ChampionNameMapper;
struct SessionRecord;

// The monitor's time source: the steady clock, or a test's own.
using MonitorClock = std::function<SteadyTime()>;

// Follows the client's champion select on a background thread: connects and reconnects, reads each
// session, accepts ready checks when asked, and drives the bench swap state machine. The thread runs one
// event loop in which every request to the client is an exchange of its own: a swap or an accept leaves
// the moment it is decided, whatever else is under way. Besides reading the session on its rhythm, it
// listens to the client's event stream, so that a change is seen the moment the client announces it.
//
// The thread owns every field. Other threads only post intents (ask for a champion, cancel, the
// auto-accept switch), which the loop takes up at its next turn in the order given; everything the
// monitor has to say goes, in order, to the one sink given at construction. Must be owned by a
// std::shared_ptr: its thread shares ownership of it.
class ChampSelectMonitor : public std::enable_shared_from_this<ChampSelectMonitor> {
  public:
    // Consecutive transport failures of the session read at which the connection is made anew.
    static constexpr int kFailThreshold = 5;
    // From a session read's answer to the next read: in champion select, outside it, after a transport
    // failure, and after the connection was dropped; and from a failed search for the client to the next.
    static constexpr std::chrono::milliseconds kChampSelectInterval{200};
    static constexpr std::chrono::milliseconds kIdleInterval{1000};
    static constexpr std::chrono::milliseconds kFailureInterval{1000};
    static constexpr std::chrono::milliseconds kReconnectInterval{200};
    static constexpr std::chrono::milliseconds kSearchInterval{3000};
    // From one look at the ready check to the next, while auto-accept is on outside champion select.
    static constexpr std::chrono::milliseconds kReadyCheckInterval{1000};
    // From a failed or dropped event stream to the next attempt: the first wait, doubled after each
    // failure up to the longest.
    static constexpr std::chrono::milliseconds kStreamRetryFirst{1000};
    static constexpr std::chrono::milliseconds kStreamRetryLongest{30000};
    // A stream that stays open this long counts as working: the wait after its end starts again from the
    // first. So does a stream that carried an event.
    static constexpr std::chrono::milliseconds kStreamProvenAfter{30000};
    // A session read's own time-out: a read that hangs fails after this long without data. A session event
    // this recent shows the client alive while that read hung.
    static constexpr std::chrono::milliseconds kStreamVouchesFor{5000};

    ChampSelectMonitor(std::shared_ptr<LCUConnector> lcu, std::shared_ptr<ChampionNameMapper> name_mapper,
                       MonitorSink sink, MonitorClock clock = std::chrono::steady_clock::now);
    ~ChampSelectMonitor();
    ChampSelectMonitor(const ChampSelectMonitor&) = delete;
    ChampSelectMonitor& operator=(const ChampSelectMonitor&) = delete;

    // Starts the monitor's threads unless they still run.
    void start();
    // Ends the monitor's threads and joins them, dropping every exchange under way (the client's and the
    // internet's), and resets the connector. Nothing is sent, and nothing answered is acted on, once it is
    // called. From the monitor's own thread (a sink that stops it) it cannot wait for that thread: the loop
    // ends after its turn, and a later stop, or the monitor's end, joins it.
    void stop();
    // Intents, from any thread. The ready-check auto-accept switch.
    void set_auto_accept(bool enabled);
    // The player asks for bench champion `champion_id`, as the row they clicked showed it. Refused without
    // a word outside champion select, while the bench is shut, while a swap is being confirmed, and when
    // that champion is no longer on the bench: never another champion in its place.
    void ask_for(std::int64_t champion_id);
    // The player takes back the target that waits in PENDING; nothing when none waits.
    void cancel();

  private:
    friend struct MonitorAccess;  // tests

    // The event loop (poll_loop.cpp).
    void _loop();
    // One turn: starts what is due, then sleeps until the next exchange moves or the next thing is due.
    void _run_once();
    void _start_due(SteadyTime now);
    std::optional<SteadyTime> _next_wake();
    std::optional<SteadyTime> _tune_timer(SteadyTime now);
    // Runs `job` on the loop's thread at its next turn; from any thread. Intents run first, in the order
    // the player gave them.
    void _post(std::function<void()> job);
    void _post_intent(std::function<void()> intent);
    // The intents, on the loop's thread; false when refused.
    bool _ask_for(std::int64_t champion_id);
    bool _cancel();
    void _set_auto_accept(bool enabled);
    // Hands `event` to the sink.
    void _emit(MonitorEvent event);
    // The window's view changed: a new snapshot goes out.
    void _publish_update();
    StateSnapshot _snapshot() const;
    // Sends a request to the client; `done` runs on the loop's thread, unless the connection is dropped
    // first. Without a connection it runs at once with status 0.
    void _client_request(HttpMethod method, const std::string& endpoint, std::function<void(HttpReply)> done);
    // Sends a request to `url` as `options` say; `done` as above.
    void _request(HttpMethod method, const std::string& url, const HttpOptions& options,
                  std::function<void(HttpReply)> done);
    // Fetches `url` from Data Dragon on the internet loop; `done` runs on the loop's thread unless the
    // connection is dropped or a stop is asked first.
    void _fetch_online(const std::string& url, std::function<void(HttpReply)> done);
    void _poll(SteadyTime now);
    // A session read's answer; `events_before` counts the session events applied when it was sent.
    void _on_session(const HttpReply& reply, std::uint64_t events_before);
    // The open stream carried the session lately: a session read that fails or finds nothing is the read's
    // trouble, not the client's.
    bool _stream_vouches(SteadyTime now) const;
    // A session object, from a read or an event: champion select begins if it had not, the session is
    // stored, and the window hears of it.
    void _apply_session(const nlohmann::json& session);
    // The connection is gone (or none was found): `status` says why.
    void _mark_disconnected(ConnectionStatus status = ConnectionStatus::kDisconnected);
    // Reports `status` unless it was the last one reported.
    void _report_connection(ConnectionStatus status);
    // Logs, once per process, each client process that the search found but could not read.
    void _tell_unreadable(const std::vector<std::uint32_t>& clients);
    void _load_names();
    // The names from the cache, else from Data Dragon: on the internet loop, with what it found handed back.
    void _load_names_offline();
    void _names_found(bool loaded);
    void _on_names(bool loaded);
    void _log(const std::string& message);

    // Session and ready check (session.cpp).
    void _enter_champ_select();
    void _leave_champ_select();
    void _store_session(const SessionRecord& session);
    bool _ready_check_due(SteadyTime now) const;
    void _check_ready_check();
    void _on_ready_check(const HttpReply& reply);
    void _on_accept(const HttpReply& reply);
    // When the ready check is looked at next, after a look that accepted nothing.
    void _ready_check_looked_at();

    // The client's event stream (event_stream.cpp).
    bool _stream_due(SteadyTime now) const;
    void _open_stream();
    void _on_stream_open();
    void _on_stream_message(const std::string& message);
    void _on_stream_ended();
    // Forgets the stream (its socket is gone with the connection's exchanges): the next connection
    // opens one at once.
    void _forget_stream();

    // Champions' pictures (portrait_fetch.cpp): the picture cache, then the client, then Data Dragon.
    void _start_portraits();
    void _on_cached_portrait(std::int64_t champion, std::optional<std::string> png);
    void _portrait_from_datadragon(std::int64_t champion);
    void _load_datadragon_images(const std::string& version);
    void _on_datadragon_images(std::optional<std::map<std::int64_t, std::string>> images);
    void _portrait_found(std::int64_t champion, std::string png, bool keep);
    void _portrait_missing(std::int64_t champion);
    // Fetches under way are dropped with the connection's exchanges.
    void _forget_portraits();
    // Runs `work` on the internet loop, so that the client's loop never waits on the disk.
    void _run_off_loop(std::function<void()> work);

    // The swap machine's side (swap_requests.cpp): its reports and requests.
    void _report(const std::vector<SwapEffect>& effects);
    // Lets the machine act on a deadline that has come by `now`.
    void _swap_time_passes(SteadyTime now);
    void _send_swap(const ChampionEntry& champion, std::uint64_t epoch);
    void _on_swap_answer(std::uint64_t epoch, const HttpReply& reply);

    // Fixed.
    const std::shared_ptr<LCUConnector> _lcu;
    const std::shared_ptr<ChampionNameMapper> _name_mapper;
    const MonitorClock _clock;

    const MonitorSink _sink;

    // Set by `stop`; the loop ends at its next turn.
    std::atomic<bool> _stopping{false};
    // Held only to hand over: the player's intents and the other jobs for the loop's thread, and the
    // thread itself.
    std::mutex _handover;
    std::vector<std::function<void()>> _intents;
    std::vector<std::function<void()>> _inbox;
    // The monitor thread: it owns a share of the monitor while it runs, and says when it no longer does.
    std::thread _thread;
    std::atomic<bool> _loop_running{false};
    // Data Dragon and the disk.
    InternetLoop _internet;

    // Everything below: the monitor thread only.
    bool _in_champ_select = false;
    std::vector<ChampionEntry> _available_champions;
    int _countdown = 0;
    bool _bench_enabled = false;
    std::int64_t _my_champion_id = 0;
    SwapMachine _swaps;
    TransferLoop _transfers;
    FineTimer _fine_timer;
    // Grows when the connection is dropped: an answer from an earlier connection is not looked at.
    std::uint64_t _link = 0;
    std::optional<SteadyTime> _next_poll;  // absent: now
    std::optional<SteadyTime> _next_ready_check;
    bool _session_read_under_way = false;
    bool _ready_check_under_way = false;
    // The connection's first session read waits for its name load.
    bool _names_loading = false;
    // The event stream: its socket while it opens or is open, when it may be tried again after a failure,
    // and the wait after the next failure.
    std::optional<TransferLoop::SocketId> _stream;
    bool _stream_open = false;
    std::optional<SteadyTime> _next_stream_attempt;  // absent: now
    std::chrono::milliseconds _stream_retry = kStreamRetryFirst;
    // When the open stream opened, and when it last carried the session.
    std::optional<SteadyTime> _stream_opened_at;
    std::optional<SteadyTime> _last_session_event;
    // A read found no session while the stream vouched for one, and was passed over: the next such read
    // counts.
    bool _sessionless_read_excused = false;
    // A session read is wanted at once, off the rhythm: the stream has just opened, and what changed
    // while it was shut is read anew.
    bool _resync_wanted = false;
    // Session events applied so far. A read sent before the newest of them may show an older session
    // than that event did, so its session is not applied.
    std::uint64_t _session_events = 0;
    // The client announced a ready check while a look at the ready check was under way.
    bool _ready_check_announced = false;
    // Which pictures to fetch. Data Dragon's part: where its pictures are (read once a run, when the
    // client lacks a picture), and the champions that wait for that.
    PortraitQueue _portraits;
    enum class DatadragonImages { kUnread, kReading, kRead, kMissing };
    DatadragonImages _datadragon_state = DatadragonImages::kUnread;
    std::string _datadragon_image_base;
    std::map<std::int64_t, std::string> _datadragon_images;
    std::vector<std::int64_t> _waiting_for_datadragon;
    int _fail_count = 0;
    std::optional<bool> _was_connected;                    // absent: undecided
    std::optional<ConnectionStatus> _connection_reported;  // absent: nothing reported yet
    // The client processes already logged as unreadable.
    std::set<std::uint32_t> _unreadable_told;
    bool _auto_accept_enabled = false;
    bool _ready_check_accepted = false;
};

}  // namespace kestrova
