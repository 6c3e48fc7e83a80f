#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
#include "monitor/parts/client_facts.h"
#include "monitor/parts/event_stream.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/hand_over.h"
#include "monitor/parts/loop_part.h"
#include "monitor/parts/name_load.h"
#include "monitor/parts/portrait_fetch.h"
#include "monitor/parts/ready_check.h"
#include "monitor/parts/session_reads.h"
#include "monitor/parts/spare_connection.h"
#include "monitor/parts/swap_driver.h"
#include "monitor/swap_machine.h"
#include "os/fine_timer.h"

namespace kestrova {

class LCUConnector;
class ChampionNameMapper;
struct SessionRecord;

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
//
// Each of its jobs is a part of its own (src/monitor/parts): the session reads, the ready check, the event
// stream, the pictures, the names, the swap driver and what other threads hand over. The loop asks them all
// the same: what is due, when to wake, and to forget the connection when it is lost.
class ChampSelectMonitor : public std::enable_shared_from_this<ChampSelectMonitor>,
                           private Exchanges,
                           private ClientFacts,
                           private SessionReads::Host,
                           private EventStream::Sockets,
                           private EventStream::Listener,
                           private SpareConnection::Lines,
                           private SwapDriver::Outlet {
  public:
    // Consecutive transport failures of the session read at which the connection is made anew.
    static constexpr int kFailThreshold = SessionReads::kFailThreshold;
    // From a session read's answer to the next read: in champion select, outside it, after a transport
    // failure, and after the connection was dropped; and from a failed search for the client to the next.
    static constexpr std::chrono::milliseconds kChampSelectInterval = SessionReads::kChampSelectInterval;
    static constexpr std::chrono::milliseconds kIdleInterval = SessionReads::kIdleInterval;
    static constexpr std::chrono::milliseconds kFailureInterval = SessionReads::kFailureInterval;
    static constexpr std::chrono::milliseconds kReconnectInterval = SessionReads::kReconnectInterval;
    static constexpr std::chrono::milliseconds kSearchInterval = SessionReads::kSearchInterval;
    // From one look at the ready check to the next, while auto-accept is on outside champion select.
    static constexpr std::chrono::milliseconds kReadyCheckInterval = ReadyCheck::kInterval;
    // From a failed or dropped event stream to the next attempt: the first wait, doubled after each
    // failure up to the longest.
    static constexpr std::chrono::milliseconds kStreamRetryFirst = EventStream::kRetryFirst;
    static constexpr std::chrono::milliseconds kStreamRetryLongest = EventStream::kRetryLongest;
    // A stream that stays open this long counts as working: the wait after its end starts again from the
    // first. So does a stream that carried an event.
    static constexpr std::chrono::milliseconds kStreamProvenAfter = EventStream::kProvenAfter;
    // A session read's own time-out: a read that hangs fails after this long without data. A session event
    // this recent shows the client alive while that read hung.
    static constexpr std::chrono::milliseconds kStreamVouchesFor = EventStream::kVouchesFor;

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
    // What is due now, in the parts' order.
    void _start_due(SteadyTime now);
    std::optional<SteadyTime> _next_wake() const;
    std::optional<SteadyTime> _tune_timer(SteadyTime now);
    // Runs `job` on the loop's thread at its next turn; from any thread. Intents run first, in the order
    // the player gave them.
    void _post(std::function<void()> job);
    void _post_intent(std::function<void()> intent);
    // Hands `event` to the sink.
    void _emit(MonitorEvent event);
    void _log(const std::string& message);
    // The window's view changed: a new snapshot goes out.
    void _publish_update();
    StateSnapshot _snapshot() const;

    // The parts' requests, carried out on the loop (poll_loop.cpp).
    void get(const std::string& endpoint, Answer done) override;
    void post(const std::string& endpoint, Answer done) override;
    void fetch_online(const std::string& url, Answer done) override;
    void off_loop(std::function<std::function<void()>()> work) override;
    std::optional<TransferLoop::SocketId> open_stream(TransferLoop::SocketHandlers handlers) override;
    bool send_text(TransferLoop::SocketId socket, std::string_view text) override;
    std::optional<TransferLoop::SpareId> open_spare(std::function<void()> ended) override;
    void close_spare(TransferLoop::SpareId spare) override { _transfers.close_spare(spare); }
    // Sends a request to the client; `done` runs on the loop's thread, unless the connection is dropped
    // first. Without a connection it runs at once with status 0. A POST is an action (a swap, an accept):
    // while another request holds the kept-alive connection, it goes on the spare one.
    void _client_request(HttpMethod method, const std::string& endpoint, Answer done);
    // Sends a POST on the spare connection when one is open and idle; false, and nothing sent, otherwise.
    bool _send_on_spare(const std::string& url, const HttpOptions& options, const Answer& done);
    // `done` as the loop calls it: not once the connection it was asked on is dropped or a stop is asked.
    TransferLoop::Done _on_loop(Answer done);

    // The connection (poll_loop.cpp).
    SessionReads::Host::Gate find_client() override;
    void connection_lost(const std::string& line) override;
    // The connection is gone (or none was found): `status` says why. Every part forgets it.
    void _mark_disconnected(ConnectionStatus status = ConnectionStatus::kDisconnected);
    // Drops every exchange under way and the parts' hold on them.
    void _forget_connection();
    // Reports `status` unless it was the last one reported.
    void _report_connection(ConnectionStatus status);
    // Logs, once per process, each client process that the search found but could not read.
    void _tell_unreadable(const std::vector<std::uint32_t>& clients);
    void _on_names(bool loaded);

    // What the parts read (session.cpp).
    bool connected() const override { return _was_connected == true; }
    bool in_champ_select() const override { return _in_champ_select; }
    bool names_loading() const override { return _names.loading(); }
    bool stream_vouches(SteadyTime now) const override { return _stream.vouches(now); }

    // The champion-select session (session.cpp): entering, leaving, and each session from a read or an
    // event.
    void session_read(const nlohmann::json& session) override { _apply_session(session); }
    void session_gone() override;
    void stream_opened() override { _reads.resync(); }
    void session_changed(const nlohmann::json& session) override;
    void session_ended() override;
    void phase_changed(bool ready_check) override { _ready_check.phase_changed(ready_check); }
    // A session object, from a read or an event: champion select begins if it had not, the session is
    // stored, and the window hears of it.
    void _apply_session(const nlohmann::json& session);
    void _enter_champ_select();
    void _leave_champ_select();
    void _store_session(const SessionRecord& session);

    // The intents, on the loop's thread (session.cpp); false when refused.
    bool _ask_for(std::int64_t champion_id);
    bool _cancel();
    // The swap machine's reports (session.cpp).
    void swap_state_changed(SwapState state) override { _emit(SwapStateChanged{state}); }
    void swap_log(const std::string& line) override { _log(line); }
    void later(std::function<void()> job) override { _post(std::move(job)); }
    void swap_view_changed() override { _publish_update(); }

    // Fixed.
    const std::shared_ptr<LCUConnector> _lcu;
    const std::shared_ptr<ChampionNameMapper> _name_mapper;
    const MonitorClock _clock;

    const MonitorSink _sink;

    // Set by `stop`; the loop ends at its next turn.
    std::atomic<bool> _stopping{false};
    // Held only to hand over the thread itself.
    std::mutex _handover;
    // The monitor thread: it owns a share of the monitor while it runs, and says when it no longer does.
    std::thread _thread;
    std::atomic<bool> _loop_running{false};
    // Data Dragon and the disk.
    InternetLoop _internet;
    // The player's intents and the other jobs for the loop's thread.
    HandOver _handed;

    // Everything below: the monitor thread only.
    TransferLoop _transfers;
    FineTimer _fine_timer;
    // Grows when the connection is dropped: an answer from an earlier connection is not looked at.
    std::uint64_t _link = 0;
    std::optional<bool> _was_connected;                    // absent: undecided
    std::optional<ConnectionStatus> _connection_reported;  // absent: nothing reported yet
    // The client processes already logged as unreadable.
    std::set<std::uint32_t> _unreadable_told;
    // The session as the window sees it.
    bool _in_champ_select = false;
    std::vector<ChampionEntry> _available_champions;
    int _countdown = 0;
    bool _bench_enabled = false;
    std::int64_t _my_champion_id = 0;

    // The parts, in the order the loop starts what is due: a decision of the swap machine whose time has
    // come, the intents handed over by other threads (a click), then the session read, the ready check,
    // the event stream, the pictures, the names and the spare connection.
    SwapDriver _swaps;
    SessionReads _reads;
    ReadyCheck _ready_check;
    EventStream _stream;
    PortraitFetch _pictures;
    NameLoad _names;
    SpareConnection _spare_line;
    const std::array<LoopPart*, 8> _parts;
};

}  // namespace kestrova
