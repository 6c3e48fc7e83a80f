#pragma once

// Test access to the monitor's internals: its event loop driven a step at a time, and its fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "monitor/champ_select_monitor.h"
#include "monitor/session_parser.h"

namespace kestrova {

struct MonitorAccess {
    using M = ChampSelectMonitor;

    // The hand-over lock held: the monitor's thread.
    template <typename F>
    static auto handed_over(M& m, F&& read) {
        std::lock_guard lock(m._handover);
        return read(m);
    }

    // Starts what is due at the monitor's clock's now: jobs handed over, a swap decision, the session
    // read, the ready check. Requests leave; their answers wait for `settle`.
    static void start_due(M& m) { m._start_due(m._clock()); }
    // Runs the loop (without starting anything newly due) until no request or stream handshake is under
    // way and no job waits, or until `limit` passes; false when that limit was reached.
    static bool settle(M& m, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (true) {
            run_intents(m);
            run_jobs(m);
            const bool stream_opening = m._stream.under_way() && !m._stream.open();
            if (m._transfers.size() == 0 && !stream_opening && inbox_empty(m) && !names_thread_working(m)) {
                return true;
            }
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            m._transfers.run(std::chrono::milliseconds(20));
        }
    }
    // One poll: what is due now starts and every answer is handled, again while that makes more due now
    // (a name load, then the session read it held back). Work still under way at settle's limit fails the
    // test here: the test after it would look at a monitor halfway through the poll.
    static void poll(M& m) {
        for (int turn = 0; turn < 4; ++turn) {
            start_due(m);
            if (!settle(m)) {
                ADD_FAILURE() << "a poll did not settle: requests, jobs or threads still under way after "
                                 "settle's limit";
                return;
            }
            const std::optional<SteadyTime> wake = next_wake(m);
            if (!wake || *wake > m._clock()) {
                return;
            }
        }
    }
    // When the loop would wake next; absent when only an answer can wake it.
    static std::optional<SteadyTime> next_wake(M& m) { return m._next_wake(); }
    // When the session is read next (or the client looked for); absent: at the next turn.
    static std::optional<SteadyTime> next_read(M& m) { return m._reads.next_read(); }
    // What `stop` does first, without waiting for anything: the loop's next turn is its last.
    static void ask_to_stop(M& m) { m._stopping = true; }
    // The loop's own turn, sleeping as the loop does (for tests of the thread's wait).
    static void run_once(M& m) { m._run_once(); }
    // The timer tick the loop's next wait takes, as its turn sets it; when the loop wakes to take it.
    static std::optional<SteadyTime> tune_timer(M& m) { return m._tune_timer(m._clock()); }
    static bool fine_timer(M& m) { return m._fine_timer.fine(); }
    static std::size_t requests_under_way(M& m) { return m._transfers.size(); }

    // The swap machine acts on a deadline that has come by the clock's now, as the loop's turn would,
    // without starting anything else.
    static void swap_time_passes(M& m) {
        if (const SteadyTime now = m._clock(); is_due(m._swaps, now)) {
            m._swaps.start_due(now);
        }
    }
    // The player's intents posted so far (clicks, the switch), as the loop's turn takes them up: a swap
    // request one of them decides waits among the jobs.
    static void run_intents(M& m) { m._handed.run_intents(); }
    // The intents, on the test's thread as the loop's: false when refused.
    static bool ask_for(M& m, std::int64_t champion_id) { return m._ask_for(champion_id); }
    static bool cancel(M& m) { return m._cancel(); }
    // A click on the row of bench entry `index`, as the bench stands: false when refused or no such row.
    static bool ask_for_row(M& m, int index) {
        if (index < 0 || static_cast<size_t>(index) >= m._available_champions.size()) {
            return false;
        }
        return m._ask_for(m._available_champions[static_cast<size_t>(index)].id);
    }
    // Jobs handed to the loop's thread and not yet run: a click's swap request waits here until `settle`.
    static std::size_t jobs_waiting(M& m) { return m._handed.jobs_waiting(); }
    static void drop_jobs(M& m) { m._handed.drop_jobs(); }
    // The snapshot the window would get now, and the event that gives it to the window.
    static StateSnapshot snapshot(M& m) { return m._snapshot(); }
    static void publish_update(M& m) { m._publish_update(); }
    static void send_event(M& m, MonitorEvent event) { m._emit(std::move(event)); }

    static void enter_champ_select(M& m) { m._enter_champ_select(); }
    static void leave_champ_select(M& m) { m._leave_champ_select(); }
    // The session read as a poll reads it; throws as the parse does.
    static void store_session(M& m, const nlohmann::json& session) {
        m._store_session(parse_session(session));
    }
    static void mark_disconnected(M& m) { m._mark_disconnected(); }
    // A stream is open as far as the monitor can tell, with no socket behind it: what it carries comes
    // through `stream_message`.
    static void stream_opened(M& m) {
        m._stream._socket = 0;
        m._stream._open = true;
        m._stream._opened_at = m._clock();
    }
    // A message of the client's event stream, as the open stream hands it over.
    static void stream_message(M& m, const std::string& message) { m._stream.on_message(message); }
    static void check_ready_check(M& m) {
        m._ready_check.start_due(m._clock());
        settle(m);
    }

    // The monitor's own fields: only while its thread does not run, or from that thread.
    static SwapState state(M& m) { return m._swaps.machine().state(); }
    // A copy of the swap machine as it stands.
    static SwapMachine swaps(M& m) { return m._swaps.machine(); }
    static std::optional<ChampionEntry> pending_target(M& m) { return m._swaps.machine().pending_target(); }
    static std::optional<ChampionEntry> display_target(M& m) { return m._swaps.machine().display_target(); }
    // The swap machine alone goes to IDLE, as at the end of champion select, leaving the session as it is.
    static void swaps_leave(M& m) {
        m._swaps.machine().leave();
        m._swaps.report();
    }
    static bool in_champ_select(M& m) { return m._in_champ_select; }
    static std::int64_t my_champion_id(M& m) { return m._my_champion_id; }
    static int countdown(M& m) { return m._countdown; }
    static bool bench_enabled(M& m) { return m._bench_enabled; }
    static std::vector<ChampionEntry> bench(M& m) { return m._available_champions; }
    static bool auto_accept_enabled(M& m) { return m._ready_check.enabled(); }
    static bool ready_check_accepted(M& m) { return m._ready_check.accepted(); }
    static std::optional<bool> was_connected(M& m) { return m._was_connected; }
    static int fail_count(M& m) { return m._reads.fail_count(); }

  private:
    static bool inbox_empty(M& m) { return m._handed.empty(); }
    static void run_jobs(M& m) { m._handed.run_jobs(); }
    // The internet loop still works (the caches, Data Dragon); what it finds is handed to the loop first.
    static bool names_thread_working(M& m) { return !m._internet.idle(); }
};

// The swap machine's invariants; empty when they hold.
inline std::string invariant_violation(const SwapMachine& machine) {
    const SwapState state = machine.state();
    const bool holds_target = state == SwapState::kPending || state == SwapState::kSwapping;
    if (holds_target != machine.pending_target().has_value()) {
        return "a target held (or not) in " + std::string(to_string(state));
    }
    if (holds_target && machine.display_target() != machine.pending_target()) {
        return "the displayed target differs from the target in " + std::string(to_string(state));
    }
    if (state == SwapState::kSwapped && !machine.display_target()) {
        return "no displayed target in SWAPPED";
    }
    if ((state == SwapState::kReady || state == SwapState::kIdle) && machine.display_target()) {
        return "a displayed target in " + std::string(to_string(state));
    }
    return {};
}

}  // namespace kestrova
