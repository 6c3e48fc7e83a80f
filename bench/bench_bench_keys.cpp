// How promptly a bench key reaches the client, measured where the player feels it: Alt+digit pressed as
// real input (XTEST) on a virtual X display (Xvfb) whose keyboard a window of the benchmark's own holds, as
// the client's window does, from the moment just before the press to the swap request's arrival in the
// simulated client's request log (both on the machine's monotonic clock). The real window (Qt's offscreen
// platform) and monitor, their keys on that display; the cooldown over, a session read under way (it
// hangs), and every swap refused at once, so that each press asks again. The presses alternate between
// rows 1 and 2: a press on the row that waits would take it back. Prints figures; asserts nothing.
//
//   bench_bench_keys [presses]   (default 200)
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "distribution.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "no_processes.h"
#include "os/bench_keys.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "ui/app.h"
#include "ui/monitor_bridge.h"
#include "ui/theme.h"
#include "virtual_display.h"
#include "x_clients.h"

namespace {

using namespace std::chrono_literals;
using kestrova::SwapState;
using kestrova::sim::harness::ControlClient;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;
using Steady = std::chrono::steady_clock;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";
// The bench; the presses ask for its first two rows in turn.
const std::vector<int> kBench = {22, 11, 103};
constexpr const char* kKeysTaken = "快捷键: Alt+1";

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool is_swap(const ControlClient::LoggedRequest& request) {
    return request.method == "POST" && request.path.starts_with(kSwapPrefix);
}

std::string swapped_id(const ControlClient::LoggedRequest& request) {
    return request.path.substr(std::string_view(kSwapPrefix).size());
}

// A simulator, and the real window over a real monitor beside it, its bench keys on the display that
// DISPLAY names. The window lives on the main thread, which runs Qt's event loop; the presses come from a
// thread of their own, which waits on what the window shows.
class Rig {
  public:
    Rig() : _sim(launch(_local)) {
        auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
        kestrova::DataDragon no_network;
        no_network.base_url = "https://127.0.0.1:9";
        _monitor = std::make_shared<kestrova::ChampSelectMonitor>(
            lcu, std::make_shared<kestrova::ChampionNameMapper>(_cache / "names.json", no_network),
            _bridge.sink());
        // Connected before the window's own: a refresh of the window then shows the snapshot kept here.
        QObject::connect(&_bridge, &kestrova::MonitorBridge::state_updated,
                         [this](const kestrova::StateSnapshot& snapshot) { _latest = snapshot; });
        QObject::connect(&_bridge, &kestrova::MonitorBridge::swap_state_changed, [this](SwapState state) {
            if (state == SwapState::kSwapping) {
                std::lock_guard lock(_mutex);
                ++_attempts;
                _changed.notify_all();
            }
        });
        std::unique_ptr<kestrova::BenchKeys> keys = kestrova::desktop_bench_keys();
        _has_keys = keys != nullptr;
        _window =
            std::make_unique<kestrova::App>(_monitor, _bridge, kestrova::Desktop::system(), std::move(keys));
        QObject::connect(_window.get(), &kestrova::App::refreshed, [this] { _look_at_window(); });
        _window->show();
        _monitor->start();
    }
    ~Rig() {
        _monitor->stop();
        _window.reset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool has_keys() const { return _has_keys; }
    ControlClient& control() { return _sim.control(); }

    // What the window showed at its last refresh.
    struct Shown {
        bool keys_taken = false;  // the log tells of the keys: they are taken
        size_t rows = 0;
        SwapState state = SwapState::kIdle;
        std::int64_t waiting = 0;  // the champion asked for, 0 for none
    };
    // Waits until the window's last refresh showed what `wanted` accepts; false after `limit`.
    bool wait_shown(const std::function<bool(const Shown&)>& wanted, std::chrono::milliseconds limit) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return wanted(_shown); });
    }
    // Attempts that the monitor began so far (it entered SWAPPING).
    int attempts() {
        std::lock_guard lock(_mutex);
        return _attempts;
    }
    bool wait_attempts(int at_least, std::chrono::milliseconds limit) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _attempts >= at_least; });
    }

  private:
    static SimLaunch launch(const LocalAppData& local) {
        SimLaunch l;
        l.lockfile = local.lockfile();
        return l;
    }
    // On the window's thread, right after a refresh of the view.
    void _look_at_window() {
        Shown shown;
        shown.keys_taken = _keys_taken;
        if (!shown.keys_taken) {
            const auto* log = _window->findChild<QPlainTextEdit*>("log_textbox");
            shown.keys_taken = _keys_taken =
                log != nullptr && log->toPlainText().contains(QString::fromUtf8(kKeysTaken));
        }
        if (_latest && _latest->in_champ_select) {
            shown.rows = _latest->available_champions.size();
            shown.state = _latest->state;
            shown.waiting = _latest->pending_target ? _latest->pending_target->id : 0;
        }
        std::lock_guard lock(_mutex);
        _shown = shown;
        _changed.notify_all();
    }

    LocalAppData _local;
    kestrova::testing::TempDir _cache;
    SimProcess _sim;
    kestrova::MonitorBridge _bridge;
    std::shared_ptr<kestrova::ChampSelectMonitor> _monitor;
    std::unique_ptr<kestrova::App> _window;
    bool _has_keys = false;
    // The window's thread's own.
    std::optional<kestrova::StateSnapshot> _latest;
    bool _keys_taken = false;

    std::mutex _mutex;
    std::condition_variable _changed;
    Shown _shown;
    int _attempts = 0;
};

struct Figures {
    std::vector<double> press_to_post;  // presses made while a session read was under way
    int lost = 0;                       // presses after which no swap request for the row's champion came
    int other_first = 0;                // presses whose first swap request was another (a retry)
    int without_read = 0;               // presses made while no session read was under way
    std::string error;                  // why the run stopped early
};

Figures measure(Rig& rig, kestrova::testing::TestKeyboard& keyboard, int presses) {
    Figures figures;
    ControlClient& control = rig.control();
    control.enter_champ_select({{"bench", kBench}, {"champion", 86}});
    if (!rig.wait_shown([](const Rig::Shown& s) { return s.keys_taken && s.rows == kBench.size(); }, 20s)) {
        figures.error = "the window did not show champion select with its keys taken";
        return figures;
    }
    control.post("/faults/swap", {{"count", presses + 10}, {"status", 500}, {"body", {{"message", "no"}}}});
    control.post("/faults/hang", {{"path", kSession}});  // until released
    const auto hanging = [&] {
        const auto reads = control.request_log(kSession);
        return !reads.empty() && !reads.back().answered;
    };
    for (auto until = Steady::now() + 5s; !hanging();) {
        if (Steady::now() > until) {
            figures.error = "no session read came to hang";
            return figures;
        }
        std::this_thread::sleep_for(1ms);
    }

    std::vector<Steady::time_point> pressed;
    for (int i = 0; i < presses; ++i) {
        const int row = 1 + i % 2;
        const std::int64_t champion = kBench[static_cast<size_t>(row - 1)];
        const int attempts = rig.attempts();
        pressed.push_back(Steady::now());
        keyboard.press_alt_digit(kestrova::bench_key_digit(row));
        // The window's report that the attempt began comes after the request left: the simulator is asked
        // only then, so that the asking does not share the measured time.
        bool answered = rig.wait_attempts(attempts + 1, 3s);
        for (auto until = Steady::now() + 3s; answered && Steady::now() < until;) {
            const auto log = control.request_log();
            answered = std::any_of(log.begin(), log.end(), [&](const auto& r) {
                return is_swap(r) && r.arrived >= pressed.back() && r.answered &&
                       swapped_id(r) == std::to_string(champion);
            });
            if (answered) {
                break;
            }
            std::this_thread::sleep_for(200us);
        }
        // Refused, the champion waits for its retry: the next press, on the other row, replaces it.
        if (!answered ||
            !rig.wait_shown(
                [&](const Rig::Shown& s) { return s.state == SwapState::kPending && s.waiting == champion; },
                3s)) {
            figures.error = "press " + std::to_string(i + 1) + " (Alt+" + std::to_string(row % 10) +
                            ") brought no refused swap request for its row";
            break;
        }
    }
    control.post("/faults/release");

    const auto log = control.request_log();
    for (size_t i = 0; i < pressed.size(); ++i) {
        const std::string champion = std::to_string(kBench[i % 2]);
        const auto first = std::find_if(log.begin(), log.end(), [&](const auto& r) {
            return is_swap(r) && r.arrived >= pressed[i] &&
                   (i + 1 == pressed.size() || r.arrived < pressed[i + 1]);
        });
        if (first == log.end()) {
            ++figures.lost;
            continue;
        }
        if (swapped_id(*first) != champion) {
            ++figures.other_first;
            continue;
        }
        const bool read_under_way = std::any_of(log.begin(), log.end(), [&](const auto& r) {
            return r.path == kSession && r.arrived < pressed[i] &&
                   (!r.answered || *r.answered > first->arrived);
        });
        if (!read_under_way) {
            ++figures.without_read;
            continue;
        }
        figures.press_to_post.push_back(ms(first->arrived - pressed[i]));
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int presses = 200;
    if (argc > 1) {
        const std::string_view text(argv[1]);
        if (std::from_chars(text.data(), text.data() + text.size(), presses).ec != std::errc() ||
            presses < 1) {
            std::fprintf(stderr, "usage: bench_bench_keys [presses]\n");
            return 2;
        }
    }
    // The window stays on the offscreen platform; its bench keys go through a connection of their own to
    // the display that DISPLAY names, where the benchmark's window holds the keyboard.
    kestrova::testing::VirtualDisplay display;
    setenv("DISPLAY", display.name().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kestrova::testing::KeyboardWindow client_window(display.name());
    kestrova::testing::TestKeyboard keyboard(display.name());

    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    kestrova::theme::apply(application);

    Figures figures;
    {
        Rig rig;
        if (!rig.has_keys()) {
            std::fprintf(stderr, "bench_bench_keys: no bench keys on the display %s\n",
                         display.name().c_str());
            return 1;
        }
        // A loop of its own: QApplication::quit would close the window, which deletes itself once the loop
        // runs again and ends the monitor.
        QEventLoop loop;
        std::thread pressing([&] {
            figures = measure(rig, keyboard, presses);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        pressing.join();
    }
    std::printf("At the simulated client (its request log, monotonic clock); milliseconds.\n");
    kestrova::bench::print_distribution("Alt+digit (XTEST) to POST, a session read hanging",
                                        figures.press_to_post);
    std::printf("%-62s %d\n", "  presses without a swap request for their row", figures.lost);
    std::printf("%-62s %d\n", "  presses whose first request was a retry of the row before",
                figures.other_first);
    std::printf("%-62s %d\n", "  presses while no session read was under way", figures.without_read);
    std::printf("%-62s %d\n", "  presses of Alt+1 and Alt+2 that reached the other window",
                client_window.alt_presses(1) + client_window.alt_presses(2));
    if (!figures.error.empty()) {
        std::printf("stopped early: %s\n", figures.error.c_str());
        return 1;
    }
    return 0;
}
