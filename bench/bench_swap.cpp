// How promptly Kestrova acts: from the click (`request_swap`) to the POST arriving at a local HTTPS server;
// from the end of the cooldown to the POST when the click waited in PENDING; from a retry falling due to
// the POST; from the session showing the swap to SWAPPED; and from a monitor report to the window's
// refresh. Prints figures; asserts nothing. Usage: bench_swap [rounds] (default 100, about 4 minutes)
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "app_access.h"
#include "connector_access.h"
#include "https_test_server.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "no_processes.h"
#include "temp_dir.h"
#include "ui/app.h"

namespace {

using kestrova::ChampSelectMonitor;
using kestrova::MonitorAccess;
using json = nlohmann::json;

// A client that carries out swaps as the real one does and notes when each swap request arrived.
class SwappingClient {
  public:
    SwappingClient() {
        server.server().Get("/lol-champ-select/v1/session",
                            [this](const httplib::Request&, httplib::Response& r) {
                                std::lock_guard lock(mutex);
                                if (!in_session) {
                                    r.status = 404;
                                    return;
                                }
                                if (apply_at > 0.0 && kestrova::steady_seconds() >= apply_at) {
                                    std::replace(bench.begin(), bench.end(), delayed_id, mine);
                                    mine = delayed_id;
                                    apply_at = 0.0;
                                    shown_at = kestrova::steady_seconds();  // the first reply to show it
                                }
                                json benches = json::array();
                                for (const auto id : bench) {
                                    benches.push_back({{"championId", id}});
                                }
                                r.set_content(json{{"timer", {{"adjustedTimeLeftInPhase", 60000}}},
                                                   {"localPlayerCellId", 0},
                                                   {"myTeam", {{{"cellId", 0}, {"championId", mine}}}},
                                                   {"benchChampions", benches},
                                                   {"benchEnabled", true}}
                                                  .dump(),
                                              "application/json");
                            });
        server.server().Post(R"(/lol-champ-select/v1/session/bench/swap/(\d+))",
                             [this](const httplib::Request& request, httplib::Response& r) {
                                 const double now = kestrova::steady_seconds();
                                 const std::int64_t id = std::stoll(request.matches[1]);
                                 {
                                     std::lock_guard lock(mutex);
                                     arrivals.push_back(now);
                                     if (refuse) {
                                         refusal_delay = std::uniform_int_distribution<int>(0, 200)(random);
                                     } else if (delay_effect) {
                                         delayed_id = id;
                                         apply_at = now + 0.3;
                                     } else if (carry_out) {
                                         std::replace(bench.begin(), bench.end(), id, mine);
                                         mine = id;
                                     }
                                 }
                                 arrived.notify_all();
                                 if (refuse) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(refusal_delay));
                                     r.status = 500;
                                     r.set_content(R"({"message":"refused"})", "application/json");
                                     return;
                                 }
                                 r.status = 204;
                             });
        server.start();
    }
    // Waits for the n-th swap request; its arrival time on the monitor's clock.
    double arrival(size_t n) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return arrivals.size() >= n; });
        return arrivals[n - 1];
    }

    kestrova::testing::HttpsTestServer server;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<double> arrivals;
    std::vector<std::int64_t> bench = {22, 103, 157, 86};
    std::int64_t mine = 1;
    bool carry_out = false;
    // Every swap is refused, 0 to 200 ms after it arrived.
    bool refuse = false;
    int refusal_delay = 0;
    std::mt19937 random{777};
    bool in_session = true;
    // The swap shows in the session only 0.3 s after it was asked for.
    bool delay_effect = false;
    std::int64_t delayed_id = 0;
    double apply_at = 0.0;
    double shown_at = 0.0;
};

// Ends the champion select (the session answers 404 until the monitor has left it) and begins a new one.
void restart_champ_select(SwappingClient& client, ChampSelectMonitor& monitor) {
    {
        std::lock_guard lock(client.mutex);
        client.in_session = false;
    }
    while (monitor.get_state_snapshot().in_champ_select) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(client.mutex);
    client.in_session = true;
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%-40s n=%-4zu p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, ms.size(), at(0.5),
                at(0.99), ms.back());
}

// The monitor's clock: the steady clock plus an offset that the benchmark moves forward, so that a
// five-second cooldown can be made to end a chosen moment from now.
struct MovableClock {
    std::atomic<double> offset{0.0};
    double now() const { return kestrova::steady_seconds() + offset.load(); }
};

std::shared_ptr<ChampSelectMonitor> make_monitor(SwappingClient& client,
                                                 const kestrova::testing::TempDir& cache,
                                                 kestrova::Clock clock = kestrova::steady_seconds) {
    auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
    kestrova::ConnectorAccess::setup_session(*lcu, std::to_string(client.server.port()), "bench");
    return std::make_shared<ChampSelectMonitor>(
        lcu, std::make_shared<kestrova::ChampionNameMapper>(cache / "n.json"), std::move(clock));
}

template <typename Condition>
void wait_for(Condition condition) {
    while (!condition()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Click to POST with the cooldown over: the click itself starts the attempt.
// The steady times at which the monitor entered one state, taken from its state reports.
class StateEntries {
  public:
    StateEntries(ChampSelectMonitor& monitor, kestrova::MonitorState state) {
        monitor.on_state_change = [this, state](kestrova::MonitorState entered) {
            if (entered == state) {
                std::lock_guard lock(_mutex);
                _times.push_back(kestrova::steady_seconds());
            }
        };
    }
    std::vector<double> times() {
        std::lock_guard lock(_mutex);
        return _times;
    }

  private:
    std::mutex _mutex;
    std::vector<double> _times;
};

void click_to_post(const kestrova::testing::TempDir& cache) {
    SwappingClient client;
    auto monitor = make_monitor(client, cache);
    std::vector<double> latencies;
    for (size_t i = 1; i <= 300; ++i) {
        MonitorAccess::enter_champ_select(*monitor);
        MonitorAccess::parse_session(
            *monitor, json{{"benchChampions", {{{"championId", 22}}}}, {"benchEnabled", true}});
        const double clicked = kestrova::steady_seconds();
        monitor->request_swap(0);
        latencies.push_back((client.arrival(i) - clicked) * 1000.0);
        MonitorAccess::leave_champ_select(*monitor);
    }
    print("click to POST (cooldown over)", latencies);
}

// A click waiting in PENDING goes when the cooldown ends. Each round swaps once, moves the clock so
// that the cooldown ends 20 to 400 ms from now (any phase against the 200 ms poll rhythm), clicks the
// next row and takes the time from the cooldown's end to the POST's arrival.
void cooldown_end_to_post(const kestrova::testing::TempDir& cache, int rounds) {
    SwappingClient client;
    client.carry_out = true;
    auto clock = std::make_shared<MovableClock>();
    auto monitor = make_monitor(client, cache, [clock] { return clock->now(); });
    monitor->start();
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> phase(0.02, 0.40);
    std::vector<double> delays;
    size_t posts = 0;
    for (int round = 0; round < rounds; ++round) {
        wait_for([&] {
            const auto snapshot = monitor->get_state_snapshot();
            return snapshot.state == ChampSelectMonitor::STATE_READY &&
                   snapshot.available_champions.size() >= 2;
        });
        monitor->request_swap(0);  // goes at once
        client.arrival(++posts);
        wait_for([&] { return monitor->get_state_snapshot().state == ChampSelectMonitor::STATE_SWAPPED; });
        const double cooldown_end =
            MonitorAccess::last_swap_time(*monitor) + ChampSelectMonitor::SWAP_COOLDOWN;
        clock->offset.store(clock->offset.load() + (cooldown_end - clock->now()) - phase(random));
        monitor->request_swap(1);  // waits in PENDING
        const double arrived = client.arrival(++posts) + clock->offset.load();
        delays.push_back((arrived - cooldown_end) * 1000.0);
        wait_for([&] { return monitor->get_state_snapshot().state == ChampSelectMonitor::STATE_SWAPPED; });
        restart_champ_select(client, *monitor);  // a fresh champion select: no cooldown in the next round
    }
    monitor->stop();
    print("cooldown end to POST", delays);
}

// A refused swap is tried again 0.5 s later. The client refuses every swap, after 0 to 200 ms, so that
// the retries fall at any phase against the poll rhythm.
void retry_due_to_post(const kestrova::testing::TempDir& cache, int retries) {
    SwappingClient client;
    client.refuse = true;
    auto monitor = make_monitor(client, cache);
    StateEntries refusals(*monitor, ChampSelectMonitor::STATE_PENDING);  // each refusal puts it back
    monitor->start();
    wait_for([&] { return !monitor->get_state_snapshot().available_champions.empty(); });
    monitor->request_swap(0);
    std::vector<double> delays;
    for (int i = 1; i <= retries; ++i) {
        const double arrived = client.arrival(static_cast<size_t>(i) + 1);
        const double due = refusals.times().at(static_cast<size_t>(i) - 1) + ChampSelectMonitor::RETRY_DELAY;
        delays.push_back((arrived - due) * 1000.0);
    }
    monitor->stop();
    print("retry due to POST", delays);
}

// The session showing the swap to SWAPPED: the client carries the swap out only 0.3 s after it was asked
// for, and the first session that shows it is timed against the state change it brings.
void session_to_swapped(const kestrova::testing::TempDir& cache, int rounds) {
    SwappingClient client;
    client.delay_effect = true;
    auto monitor = make_monitor(client, cache);
    StateEntries swaps(*monitor, ChampSelectMonitor::STATE_SWAPPED);
    monitor->start();
    std::vector<double> delays;
    for (int round = 0; round < rounds; ++round) {
        wait_for([&] {
            const auto snapshot = monitor->get_state_snapshot();
            return snapshot.state == ChampSelectMonitor::STATE_READY && !snapshot.available_champions.empty();
        });
        monitor->request_swap(0);
        wait_for([&] { return monitor->get_state_snapshot().state == ChampSelectMonitor::STATE_SWAPPED; });
        double shown = 0.0;
        {
            std::lock_guard lock(client.mutex);
            shown = client.shown_at;
        }
        delays.push_back((swaps.times().back() - shown) * 1000.0);
        restart_champ_select(client, *monitor);  // so that no cooldown runs in the next round
    }
    monitor->stop();
    print("session shows the swap to SWAPPED", delays);
}

// A report of the monitor to the window's refresh: the window's thread sleeps until the report wakes it.
// The reports come from another thread, 20 to 60 ms apart, as the monitor's would.
void report_to_refresh(const kestrova::testing::TempDir& cache, int reports) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_swap";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    SwappingClient client;
    auto monitor = make_monitor(client, cache);
    auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
    auto* window = new kestrova::App(lcu, monitor);
    window->show();
    MonitorAccess::enter_champ_select(*monitor);
    MonitorAccess::parse_session(
        *monitor,
        json{{"benchChampions", {{{"championId", 22}}, {{"championId", 103}}}}, {"benchEnabled", true}});
    monitor->on_enter();
    std::atomic<double> reported{0.0};
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        std::mt19937 random(54321);
        std::uniform_int_distribution<int> pause(20, 60);
        for (int i = 0; i < reports; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            reported.store(kestrova::steady_seconds());
            monitor->on_update();
        }
        done = true;
        QMetaObject::invokeMethod(
            &application, [] {}, Qt::QueuedConnection);  // the loop below sees it
    });
    std::vector<double> delays;
    int refreshes = kestrova::AppAccess::refresh_count(*window);
    while (!done || kestrova::AppAccess::refresh_count(*window) != refreshes) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (kestrova::AppAccess::refresh_count(*window) != refreshes) {
            refreshes = kestrova::AppAccess::refresh_count(*window);
            delays.push_back((kestrova::steady_seconds() - reported.load()) * 1000.0);
        }
    }
    reporter.join();
    delete window;
    print("report to window refreshed", delays);
}

}  // namespace

int main(int argc, char** argv) {
    // Rounds of the cooldown and retry measurements (each takes about a second).
    int rounds = 100;
    if (argc > 1) {
        const std::string_view given = argv[1];
        const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), rounds);
        if (error != std::errc() || end != given.data() + given.size() || rounds < 1) {
            std::fprintf(stderr, "usage: bench_swap [rounds]  (a whole number, at least 1; default 100)\n");
            return 2;
        }
    }
    kestrova::testing::TempDir cache;
    click_to_post(cache);
    cooldown_end_to_post(cache, rounds);
    retry_due_to_post(cache, rounds);
    session_to_swapped(cache, 20);
    report_to_refresh(cache, rounds * 5);
    return 0;
}
