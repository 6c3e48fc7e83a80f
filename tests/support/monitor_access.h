#pragma once

// Test access to the monitor's internals: its private operations and fields, by their own names.
#include <string>

#include "monitor/champ_select_monitor.h"

namespace kestrova {

struct MonitorAccess {
    using M = ChampSelectMonitor;

    // Operations.
    static void poll_once(M& m) { m._poll_once(); }
    static void tick(M& m) { m._tick(); }
    static void enter_champ_select(M& m) { m._enter_champ_select(); }
    static void leave_champ_select(M& m) { m._leave_champ_select(); }
    static void parse_session(M& m, const nlohmann::json& session) { m._parse_session(session); }
    static void check_ready_check(M& m) { m._check_ready_check(); }
    static void mark_disconnected(M& m) { m._mark_disconnected(); }
    static void set_state(M& m, MonitorState s) { m._set_state(s); }
    static void execute_swap_http(M& m, const ChampionEntry& c, std::uint64_t epoch) {
        m._execute_swap_http(c, epoch);
    }
    // With the stop event set, every wait inside a poll returns at once: polls run back to back.
    static void skip_waits(M& m) { m._stop_event.set(); }
    static double seconds_to_next_poll(M& m, double poll_started, double regular) {
        return m._seconds_to_next_poll(poll_started, regular);
    }
    static double cooldown_remaining(M& m) {
        std::lock_guard lock(m._lock);
        return m.get_cooldown_remaining();
    }
    static bool cooldown_over(M& m) {
        std::lock_guard lock(m._lock);
        return m._is_cooldown_over();
    }

    // Fields: read under the monitor lock.
    template <typename F>
    static auto locked(M& m, F&& read) {
        std::lock_guard lock(m._lock);
        return read(m);
    }
    static MonitorState state(M& m) {
        return locked(m, [](M& x) { return x._state; });
    }
    static std::optional<ChampionEntry> pending_target(M& m) {
        return locked(m, [](M& x) { return x._pending_target; });
    }
    static std::optional<ChampionEntry> display_target(M& m) {
        return locked(m, [](M& x) { return x._display_target; });
    }
    static std::uint64_t swap_epoch(M& m) {
        return locked(m, [](M& x) { return x._swap_epoch; });
    }
    static bool http_succeeded(M& m) {
        return locked(m, [](M& x) { return x._swap_http_succeeded; });
    }
    static double verify_deadline(M& m) {
        return locked(m, [](M& x) { return x._swap_verify_deadline; });
    }
    static double retry_after(M& m) {
        return locked(m, [](M& x) { return x._retry_after; });
    }
    static double last_swap_time(M& m) {
        return locked(m, [](M& x) { return x._last_swap_time; });
    }
    static double swapped_at(M& m) {
        return locked(m, [](M& x) { return x._swapped_at; });
    }
    static double swap_started_at(M& m) {
        return locked(m, [](M& x) { return x._swap_started_at; });
    }
    static bool in_champ_select(M& m) {
        return locked(m, [](M& x) { return x._in_champ_select; });
    }
    static std::int64_t my_champion_id(M& m) {
        return locked(m, [](M& x) { return x._my_champion_id; });
    }
    static int countdown(M& m) {
        return locked(m, [](M& x) { return x._countdown; });
    }
    static bool bench_enabled(M& m) {
        return locked(m, [](M& x) { return x._bench_enabled; });
    }
    static std::vector<ChampionEntry> bench(M& m) {
        return locked(m, [](M& x) { return x._available_champions; });
    }
    // The swap machine's invariants, checked in one hold of the lock; empty when they hold.
    static std::string invariant_violation(M& m) {
        return locked(m, [](M& x) -> std::string {
            const bool holds_target = x._state == M::STATE_PENDING || x._state == M::STATE_SWAPPING;
            if (holds_target != x._pending_target.has_value()) {
                return "a target held (or not) in " + std::string(to_string(x._state));
            }
            if (holds_target && x._display_target != x._pending_target) {
                return "the displayed target differs from the target in " + std::string(to_string(x._state));
            }
            if (x._state == M::STATE_SWAPPED && !x._display_target) {
                return "no displayed target in SWAPPED";
            }
            if ((x._state == M::STATE_READY || x._state == M::STATE_IDLE) && x._display_target) {
                return "a displayed target in " + std::string(to_string(x._state));
            }
            if (x._swap_http_succeeded && x._state != M::STATE_SWAPPING) {
                return "the request flag set in " + std::string(to_string(x._state));
            }
            return {};
        });
    }
    static bool auto_accept_enabled(M& m) { return m._auto_accept_enabled; }
    static bool ready_check_accepted(M& m) { return m._ready_check_accepted; }
    static std::optional<bool> was_connected(M& m) { return m._was_connected; }
    static int fail_count(M& m) { return m._fail_count; }
};

}  // namespace kestrova
