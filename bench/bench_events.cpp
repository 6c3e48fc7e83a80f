// How soon Kestrova sees what the client announces, measured from the change at the simulated client (its
// event log's time of the change, on the machine's monotonic clock) to where the player sees or feels it:
// - bench changed at the client → the row that shows the new champion is drawn in the real window
//   (Qt's offscreen platform, in this process);
// - ready check opened → the accept request arrives at the client (its request log), auto-accept on;
// - swap carried out at the client → the monitor reports SWAPPED.
// Each figure twice: with the event stream, and with the stream refused (reading the session alone).
// Prints distributions; asserts nothing.
//
//   bench_events [samples]   (default 60; the swap figure takes about 5 s per sample, the client's cooldown)
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "distribution.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "no_processes.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "ui/app.h"
#include "ui/monitor_bridge.h"
#include "ui/theme.h"

namespace {

using namespace std::chrono_literals;
using kestrova::ChampSelectMonitor;
using kestrova::SwapState;
using kestrova::sim::harness::ControlClient;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;
using Steady = std::chrono::steady_clock;

constexpr const char* kSessionUri = "/lol-champ-select/v1/session";
constexpr const char* kPhaseUri = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* kAccept = "/lol-matchmaking/v1/ready-check/accept";
// Champions of the simulator's table, to come and go on the bench; the player holds 266.
const std::vector<int> kPool = {1, 11, 12, 22, 64, 86, 99, 103, 157, 222, 51, 53, 54, 55, 56, 57, 58, 59};
constexpr int kMine = 266;

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The newest change of `uri` logged after `since`; absent until there is one.
std::optional<Steady::time_point> changed_after(ControlClient& control, const char* uri,
                                                Steady::time_point since) {
    std::optional<Steady::time_point> found;
    for (const auto& event : control.events(std::string(uri))) {
        if (event.changed >= since) {
            found = event.changed;
        }
    }
    return found;
}

// A simulator, and the real window over a real monitor beside it. The window lives on the main thread,
// which runs Qt's event loop; the measurements run on a thread of their own.
class Rig {
  public:
    explicit Rig(bool stream) : _sim(launch(_local)) {
        if (!stream) {
            _sim.control().stream_fault({{"kind", "refuse"}});
        }
        auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
        kestrova::DataDragon no_network;
        no_network.base_url = "https://127.0.0.1:9";
        _names = std::make_shared<kestrova::ChampionNameMapper>(_cache / "names.json", no_network);
        // The swap figure needs the state reports too, as they leave the monitor.
        _monitor = std::make_shared<ChampSelectMonitor>(
            lcu, _names, [this, window = _bridge.sink()](kestrova::MonitorEvent event) {
                if (const auto* change = std::get_if<kestrova::SwapStateChanged>(&event);
                    change && change->state == SwapState::kSwapped) {
                    std::lock_guard lock(_mutex);
                    _swapped_at = Steady::now();
                    _changed.notify_all();
                }
                if (const auto* update = std::get_if<kestrova::StateUpdated>(&event)) {
                    std::lock_guard lock(_mutex);
                    _bench = update->snapshot.available_champions;
                }
                window(std::move(event));
            });
        _window = std::make_unique<kestrova::App>(_monitor, _bridge);
        QObject::connect(_window.get(), &kestrova::App::refreshed, [this] { _look_at_rows(); });
        _monitor->start();
    }
    ~Rig() {
        _monitor->stop();
        _window.reset();
    }

    ControlClient& control() { return _sim.control(); }
    ChampSelectMonitor& monitor() { return *_monitor; }
    // The player clicks the first row of the bench as the last update showed it.
    void ask_for_first() {
        std::int64_t first = 0;
        {
            std::lock_guard lock(_mutex);
            first = _bench.at(0).id;
        }
        _monitor->ask_for(first);
    }
    std::string name(int id) { return _names->name(id); }

    // From now on, the window's refreshes look for a row that shows `name`.
    void watch_for(std::string name) {
        std::lock_guard lock(_mutex);
        _wanted = std::move(name);
        _shown_at.reset();
    }
    std::optional<Steady::time_point> wait_shown(std::chrono::milliseconds limit) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, limit, [&] { return _shown_at.has_value(); });
        return _shown_at;
    }
    void forget_swapped() {
        std::lock_guard lock(_mutex);
        _swapped_at.reset();
    }
    std::optional<Steady::time_point> wait_swapped(std::chrono::milliseconds limit) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, limit, [&] { return _swapped_at.has_value(); });
        return _swapped_at;
    }

  private:
    static SimLaunch launch(const LocalAppData& local) {
        SimLaunch l;
        l.lockfile = local.lockfile();
        return l;
    }
    // On the window's thread, right after a refresh of the view.
    void _look_at_rows() {
        const Steady::time_point now = Steady::now();
        std::lock_guard lock(_mutex);
        if (_wanted.empty() || _shown_at) {
            return;
        }
        for (const QLabel* label : _window->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(QStringLiteral("champ_name_")) && label->isVisible() &&
                label->text().endsWith(QString::fromStdString(_wanted))) {
                _shown_at = now;
                _changed.notify_all();
                return;
            }
        }
    }

    LocalAppData _local;
    kestrova::testing::TempDir _cache;
    SimProcess _sim;
    std::shared_ptr<kestrova::ChampionNameMapper> _names;
    kestrova::MonitorBridge _bridge;
    std::shared_ptr<ChampSelectMonitor> _monitor;
    std::unique_ptr<kestrova::App> _window;
    std::mutex _mutex;
    std::vector<kestrova::ChampionEntry> _bench;
    std::condition_variable _changed;
    std::string _wanted;
    std::optional<Steady::time_point> _shown_at;
    std::optional<Steady::time_point> _swapped_at;
};

struct Figures {
    std::vector<double> row_shown;
    std::vector<double> accepted;
    std::vector<double> swapped;
};

// Waits a random part of a second, so that the samples fall anywhere between two session reads.
void somewhere_between_reads(std::mt19937& random) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 450)(random)));
}

Figures measure(Rig& rig, int samples) {
    Figures figures;
    std::mt19937 random(7);
    ControlClient& control = rig.control();
    std::this_thread::sleep_for(3s);  // connected, names loaded, the stream open if it may be

    // The bench grows by one new champion a sample; full, it starts again from two.
    control.enter_champ_select({{"bench", {kPool[0], kPool[1]}}, {"champion", kMine}});
    std::vector<int> bench = {kPool[0], kPool[1]};
    size_t next = 2;
    for (int i = 0; i < samples; ++i) {
        if (bench.size() == 10) {
            bench = {kPool[next % kPool.size()], kPool[(next + 1) % kPool.size()]};
            next += 2;
            control.post("/champ-select", {{"bench", bench}});
            std::this_thread::sleep_for(500ms);
        }
        somewhere_between_reads(random);
        const int fresh = kPool[next++ % kPool.size()];
        bench.push_back(fresh);
        rig.watch_for(rig.name(fresh));
        const Steady::time_point asked = Steady::now();
        control.post("/champ-select", {{"bench", bench}});
        const auto shown = rig.wait_shown(5s);
        const auto changed = changed_after(control, kSessionUri, asked);
        if (shown && changed) {
            figures.row_shown.push_back(ms(*shown - *changed));
        }
    }

    control.set_phase("idle");
    rig.monitor().set_auto_accept(true);
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(1200ms);  // the last ready check's look is done with
        somewhere_between_reads(random);
        control.clear_requests();
        const Steady::time_point asked = Steady::now();
        control.set_phase("ready-check");
        std::optional<Steady::time_point> accepted;
        for (int tries = 0; tries < 300 && !accepted; ++tries) {
            const auto posts = control.request_log(kAccept);
            if (!posts.empty()) {
                accepted = posts.front().arrived;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        const auto changed = changed_after(control, kPhaseUri, asked);
        if (accepted && changed) {
            figures.accepted.push_back(ms(*accepted - *changed));
        }
        control.set_phase("idle");
    }
    rig.monitor().set_auto_accept(false);

    // Swaps, the monitor's own 5 s cooldown apart. The client carries a swap out when the request arrives.
    control.enter_champ_select({{"bench", {22, 103}}, {"champion", kMine}});
    std::this_thread::sleep_for(1s);
    const int swaps = std::max(1, samples / 3);
    for (int i = 0; i < swaps; ++i) {
        std::this_thread::sleep_for(5100ms);
        somewhere_between_reads(random);
        rig.forget_swapped();
        const Steady::time_point asked = Steady::now();
        rig.ask_for_first();
        const auto swapped = rig.wait_swapped(5s);
        const auto changed = changed_after(control, kSessionUri, asked);
        if (swapped && changed) {
            figures.swapped.push_back(ms(*swapped - *changed));
        }
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::stoi(argv[1]) : 60;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    kestrova::theme::apply(application);

    for (const bool stream : {true, false}) {
        Figures figures;
        {
            Rig rig(stream);
            // A loop of its own: QApplication::quit would close the window, which ends the monitor.
            QEventLoop loop;
            std::thread measuring([&] {
                figures = measure(rig, samples);
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            measuring.join();
        }
        const std::string how = stream ? " (stream)" : " (stream refused)";
        kestrova::bench::print_distribution("bench changed at the client -> row drawn" + how,
                                            figures.row_shown);
        kestrova::bench::print_distribution("ready check opened -> accept arrives" + how, figures.accepted);
        kestrova::bench::print_distribution("swap carried out -> SWAPPED reported" + how, figures.swapped);
    }
    return 0;
}
