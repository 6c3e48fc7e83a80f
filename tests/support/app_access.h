#pragma once

// Test access to the window's internals, by their own names.
#include <optional>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/bench_panel.h"
#include "ui/event_queue.h"
#include "ui/log_panel.h"

namespace kestrova {

struct AppAccess {
    static void drain_events(App& a) { a._drain_events(); }
    static void close(App& a) { a._close(); }
    static bool closing(const App& a) { return a._closing; }
    static EventQueue& events(App& a) { return *a._events; }

    static void show_champ_select(App& a) { a._show_champ_select(); }
    static void leave_champ_select(App& a) { a._leave_champ_select(); }
    static bool in_champ_select(const App& a) { return a._bench_panel->in_champ_select(); }
    static void refresh_ui(App& a) { a._refresh_ui(); }
    static int refresh_count(const App& a) { return a._refresh_count; }
    static void append_log(App& a, const std::string& message) { a._append_log(message); }

    static BenchPanel& bench_panel(App& a) { return *a._bench_panel; }
    static LogPanel& log_panel(App& a) { return *a._log_panel; }
};

struct BenchPanelAccess {
    static void select_row(BenchPanel& p, int index) { p._select_row(index); }
    static const std::vector<ChampionRow>& champ_rows(const BenchPanel& p) { return p._champ_rows; }
    static const std::optional<RowSignature>& last_signature(const BenchPanel& p) {
        return p._last_signature;
    }
    static int row_update_count(const BenchPanel& p) { return p._row_update_count; }
};

}  // namespace kestrova
