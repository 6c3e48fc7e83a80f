#pragma once

// Test access to the window's internals, by their own names.
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/event_queue.h"

namespace kestrova {

struct AppAccess {
    static void drain_events(App& a) { a._drain_events(); }
    static void close(App& a) { a._close(); }
    static bool closing(const App& a) { return a._closing; }
    static bool in_champ_select(const App& a) { return a._in_champ_select; }
    static EventQueue& events(App& a) { return *a._events; }

    static void show_champ_select(App& a) { a._show_champ_select(); }
    static void leave_champ_select(App& a) { a._leave_champ_select(); }
    static void update_state_label(App& a, const std::string& state) { a._update_state_label(state); }
    static void refresh_ui(App& a) { a._refresh_ui(); }
    static void select_row(App& a, int index) { a._select_row(index); }
    static const std::vector<ChampionRow>& champ_rows(const App& a) { return a._champ_rows; }
    static const std::optional<RowSignature>& last_signature(const App& a) { return a._last_signature; }

    static void append_log(App& a, const std::string& message) { a._append_log(message); }
    static void clear_log(App& a) { a._clear_log(); }

    static int refresh_count(const App& a) { return a._refresh_count; }
    static int row_update_count(const App& a) { return a._row_update_count; }
};

}  // namespace kestrova
