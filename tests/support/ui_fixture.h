#pragma once

// The real window over a real monitor that makes no request: its connector finds no client, its clock is
// the test's, and its loop does not run: a click's intent waits until `drain`, and the swap request it
// decides waits among the loop's jobs. The monitor's
// private steps (entering champion select, reading a session, letting time pass) put it into any state.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "no_processes.h"
#include "session_json.h"
#include "temp_dir.h"
#include "ui/app.h"
#include "ui/bench_panel.h"
#include "ui/monitor_bridge.h"

namespace kestrova::testing {

// Champion ids with names in the fixture's name cache.
inline constexpr std::int64_t kGaren = 86, kAshe = 22, kAnnie = 1, kJinx = 222, kLux = 99, kTeemo = 17,
                              kYasuo = 157, kAhri = 103, kEzreal = 81, kZed = 238, kSona = 37, kVi = 254,
                              kThresh = 412;

// The seconds left on the timer of the fixture's sessions unless a test says otherwise.
inline constexpr int kSecondsLeft = 42;

// The colour a label's text is drawn in, as "#RRGGBB".
std::string text_color(QLabel* label);

// `image` as the bytes of a PNG file.
std::string png_bytes(const QImage& image);

// A picture of `size` in one colour.
QImage solid_image(const QColor& color, QSize size = {64, 64});

// Runs the event loop until `condition` holds; false when it still does not after a generous while.
bool wait_until(const std::function<bool()>& condition);

// One bench row's widgets, found by their object names.
struct BenchRow {
    QFrame* frame = nullptr;
    QLabel* key = nullptr;
    QLabel* name = nullptr;
    QLabel* check = nullptr;
    QLabel* portrait = nullptr;  // the champion's picture, between the number and the name
};

// Every bench row the window has made, shown or hidden (rows beyond the bench are kept for reuse), in
// order.
std::vector<BenchRow> bench_rows(QWidget& window);

// Whether the window shows champion select.
bool in_champ_select(QWidget& window);

class UiFixture : public ::testing::Test {
  protected:
    UiFixture();
    ~UiFixture() override;

    // Widgets by object name.
    template <typename W = QLabel>
    W* find(const char* name) {
        W* widget = app->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The monitor takes up the player's intents, and the window's thread takes the events queued so far:
    // the next pass of its event loop runs the drain that the first of them asked for.
    void drain() {
        MonitorAccess::run_intents(*monitor);
        QCoreApplication::processEvents();
    }
    BenchPanel* bench_panel() { return find<BenchPanel>("bench_panel"); }
    // An event as the monitor's thread hands it over (from any thread); `drain` shows it.
    void say(MonitorEvent event) { bridge.sink()(std::move(event)); }
    std::vector<BenchRow> rows() { return bench_rows(*app); }
    // Enters champion select with `bench` and lets the window show it.
    void enter(const std::vector<std::int64_t>& bench, std::int64_t mine = kGaren,
               int seconds_left = kSecondsLeft);
    // The monitor reads a new session, and reports an update as its poll would.
    void show_session(const std::vector<std::int64_t>& bench, std::int64_t mine = kGaren,
                      int seconds_left = kSecondsLeft);
    // The monitor reports champion `champion_id`'s picture, and the window takes it in.
    void show_portrait(std::int64_t champion_id, std::string png);
    // Moves the clock to `t` seconds and lets the swap machine act on what has come due.
    void tick_at(double t);
    // Swap requests decided and not sent (the loop does not run here); the intents are taken up first.
    size_t attempts() {
        MonitorAccess::run_intents(*monitor);
        return MonitorAccess::jobs_waiting(*monitor);
    }
    // The monitor's clock now.
    SteadyTime monitor_time() const {
        return SteadyTime{} + std::chrono::duration_cast<SteadyDuration>(std::chrono::duration<double>(now));
    }
    // Takes bench entry `index` all the way to a confirmed swap (SWAPPED), the user's champion going to the
    // bench's end; the cooldown runs from `now`.
    void complete_swap(const std::vector<std::int64_t>& bench, int index);

    // The swap state once the monitor has taken up the clicks so far.
    SwapState state() {
        MonitorAccess::run_intents(*monitor);
        return MonitorAccess::state(*monitor);
    }
    // Closes the window and opens a new one over the same monitor on `desktop`, with `keys` as its bench
    // keys (none by default, as on the offscreen platform).
    void reopen(Desktop desktop, std::unique_ptr<BenchKeys> keys = nullptr);
    void open_window(Desktop desktop, std::unique_ptr<BenchKeys> keys = nullptr);

    TempDir cache;
    // The monitor's clock, in seconds.
    double now = 100.0;
    std::shared_ptr<LCUConnector> lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    std::shared_ptr<ChampionNameMapper> names;
    MonitorBridge bridge;
    std::shared_ptr<ChampSelectMonitor> monitor;
    QPointer<App> app;
};

}  // namespace kestrova::testing
