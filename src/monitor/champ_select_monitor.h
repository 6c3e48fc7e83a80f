#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/monitor_state.h"
#include "monitor/stop_event.h"

namespace kestrova {

class LCUConnector;
class ChampionNameMapper;

// One bench champion or swap target, as read from one session. Never changed; handed out as copies.
struct ChampionEntry {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const ChampionEntry&) const = default;
};

// A consistent copy of the monitor's state, taken in one hold of the monitor lock.
struct StateSnapshot {
    bool in_champ_select = false;
    std::vector<ChampionEntry> available_champions;
    std::optional<ChampionEntry> pending_target;
    std::optional<ChampionEntry> display_target;
    MonitorState state = MonitorState::Idle;
    int countdown = 0;
    // The user's champion's name; "" when the user holds none.
    std::string my_champion_name;
    bool bench_enabled = false;
    double cooldown_remaining = 0.0;
    bool is_cooldown_over = true;
};

// Seconds on a monotonic clock; always positive, since 0.0 stands for never.
using Clock = std::function<double()>;
// Runs one swap attempt's job on a thread of its own that nobody waits for.
using WorkerLauncher = std::function<void(std::function<void()>)>;

// The steady clock in seconds.
double steady_seconds();
// Starts `job` on a new detached thread.
void launch_detached(std::function<void()> job);

// Follows the client's champion select on a background thread: connects and reconnects, reads each
// session, accepts ready checks when asked, and drives the bench swap state machine. Reports through six
// optional callback slots. Must be owned by a std::shared_ptr: its threads share ownership of it.
class ChampSelectMonitor : public std::enable_shared_from_this<ChampSelectMonitor> {
  public:
    static constexpr int FAIL_THRESHOLD = 5;
    // The wait after every poll, unless a swap decision falls due sooner.
    static constexpr double POLL_INTERVAL = 0.2;

    static constexpr MonitorState STATE_IDLE = MonitorState::Idle;
    static constexpr MonitorState STATE_READY = MonitorState::Ready;
    static constexpr MonitorState STATE_PENDING = MonitorState::Pending;
    static constexpr MonitorState STATE_SWAPPING = MonitorState::Swapping;
    static constexpr MonitorState STATE_SWAPPED = MonitorState::Swapped;

    // Least time from one confirmed swap to the next attempt.
    static constexpr double SWAP_COOLDOWN = 5.0;
    // Verification window after the client accepted a swap, and each extension of it.
    static constexpr double SWAP_VERIFY_TIMEOUT = 2.0;
    // Extensions are granted only while less than this has passed since the attempt began.
    static constexpr double SWAP_MAX_WAIT = 8.0;
    // Time shown in SWAPPED before returning to READY.
    static constexpr double SWAPPED_DISPLAY_DURATION = 1.0;
    // The first verification window of every attempt, and the delay before a retry.
    static constexpr double FIRST_VERIFY_WINDOW = 3.0;
    static constexpr double RETRY_DELAY = 0.5;

    ChampSelectMonitor(std::shared_ptr<LCUConnector> lcu, std::shared_ptr<ChampionNameMapper> name_mapper,
                       Clock clock = steady_seconds, WorkerLauncher launch_worker = launch_detached);
    ~ChampSelectMonitor();
    ChampSelectMonitor(const ChampSelectMonitor&) = delete;
    ChampSelectMonitor& operator=(const ChampSelectMonitor&) = delete;

    // The state as the window shows it.
    StateSnapshot get_state_snapshot();
    // Starts the monitor thread unless it still runs.
    void start();
    // Ends the monitor thread (waiting at most 1 s) and resets the connector.
    void stop();
    // The ready-check auto-accept switch.
    void set_auto_accept(bool enabled);
    // Asks for the bench champion at `index`; false when refused.
    bool request_swap(int index);
    // Drops a target that waits in PENDING; false when there is none.
    bool cancel_pending();

    // Callback slots: filled before `start`, skipped when empty. Some run with the monitor lock held
    // and on any thread, so a handler must only hand the report on.
    std::function<void()> on_enter;
    std::function<void()> on_leave;
    std::function<void(MonitorState)> on_state_change;
    std::function<void(const std::string&)> on_log;
    std::function<void()> on_update;
    std::function<void(bool)> on_connection_change;

  private:
    friend struct MonitorAccess;  // tests

    // A swap attempt's copy of its target and its epoch.
    struct SwapJob {
        ChampionEntry champion;
        std::uint64_t epoch = 0;
    };

    // Poll loop (poll_loop.cpp).
    void _loop();
    void _poll_once();
    void _wait_for_next_poll(double poll_started);
    void _mark_disconnected();
    void _set_state(MonitorState new_state);
    void _log(const std::string& message);

    // Session and ready check (session.cpp).
    void _enter_champ_select();
    void _leave_champ_select();
    void _parse_session(const nlohmann::json& session);
    void _check_ready_check();

    // Bench swap (bench_swap.cpp).
    void _tick();
    SwapJob _prepare_swap_locked();
    void _start_swap_request(const ChampionEntry& champion, std::uint64_t epoch);
    void _execute_swap_http(const ChampionEntry& champion, std::uint64_t epoch);
    void _cancel_failed_swap_locked();
    bool _is_cooldown_over() const;
    double get_cooldown_remaining() const;
    // Seconds from now to the next poll: `regular`, or less when the swap machine has a decision due
    // sooner than that and later than `poll_started` (takes the lock).
    double _seconds_to_next_poll(double poll_started, double regular);

    // Fixed.
    const std::shared_ptr<LCUConnector> _lcu;
    const std::shared_ptr<ChampionNameMapper> _name_mapper;
    const Clock _clock;
    const WorkerLauncher _launch_worker;

    std::recursive_mutex _lock;  // the monitor lock
    StopEvent _stop_event;
    // The monitor thread (main thread only). It runs detached, owning a share of the monitor, and sets
    // `finished` as its last act, so that `stop` can wait for it with a time limit.
    struct ThreadHandle {
        std::thread::id id;
        std::shared_ptr<StopEvent> finished;
    };
    std::optional<ThreadHandle> _thread;

    // Session fields (lock; _in_champ_select is also read by the monitor thread, its only writer).
    bool _in_champ_select = false;
    std::vector<ChampionEntry> _available_champions;
    int _countdown = 0;
    bool _bench_enabled = false;
    std::int64_t _my_champion_id = 0;

    // Swap fields (lock).
    MonitorState _state = STATE_IDLE;
    std::optional<ChampionEntry> _pending_target;
    std::optional<ChampionEntry> _display_target;
    double _last_swap_time = 0.0;
    double _retry_after = 0.0;
    double _swap_verify_deadline = 0.0;
    double _swapped_at = 0.0;
    double _swap_started_at = 0.0;
    std::uint64_t _swap_epoch = 0;
    bool _swap_http_succeeded = false;

    // Monitor thread only.
    int _fail_count = 0;
    std::optional<bool> _was_connected;  // absent: undecided

    // Atomic.
    std::atomic<bool> _auto_accept_enabled{false};
    std::atomic<bool> _ready_check_accepted{false};
};

}  // namespace kestrova
