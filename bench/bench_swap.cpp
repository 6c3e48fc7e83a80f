// How quickly a swap reaches the client: from the click (`request_swap`) to the POST arriving at a local
// HTTPS server, and from the end of the cooldown to the POST when the click waited in PENDING. Prints
// figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "https_test_server.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "no_processes.h"
#include "temp_dir.h"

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
                                     if (delay_effect) {
                                         delayed_id = id;
                                         apply_at = now + 0.3;
                                     } else if (carry_out) {
                                         std::replace(bench.begin(), bench.end(), id, mine);
                                         mine = id;
                                     }
                                 }
                                 arrived.notify_all();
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
    std::printf("%-34s n=%-4zu p50 %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", what, ms.size(), at(0.5),
                at(0.9), ms.back());
}

std::shared_ptr<ChampSelectMonitor> make_monitor(SwappingClient& client,
                                                 const kestrova::testing::TempDir& cache) {
    auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
    lcu->_setup_session(std::to_string(client.server.port()), "bench");
    return std::make_shared<ChampSelectMonitor>(
        lcu, std::make_shared<kestrova::ChampionNameMapper>(cache / "n.json"));
}

}  // namespace

int main() {
    kestrova::testing::TempDir cache;
    {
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
    {
        SwappingClient client;
        client.carry_out = true;
        auto monitor = make_monitor(client, cache);
        monitor->start();
        std::vector<double> delays;
        size_t posts = 0;
        std::printf("cooldown end to POST: 5 rounds of about 5 s each...\n");
        for (int round = 0; round < 5; ++round) {
            while (monitor->get_state_snapshot().state != ChampSelectMonitor::STATE_READY ||
                   monitor->get_state_snapshot().available_champions.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            monitor->request_swap(0);  // first swap of the round: goes at once
            client.arrival(++posts);
            while (monitor->get_state_snapshot().state != ChampSelectMonitor::STATE_SWAPPED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            monitor->request_swap(1);  // waits for the cooldown in PENDING
            const double swapped = MonitorAccess::last_swap_time(*monitor);
            const double arrived = client.arrival(++posts);
            delays.push_back((arrived - swapped - ChampSelectMonitor::SWAP_COOLDOWN) * 1000.0);
            while (monitor->get_state_snapshot().state != ChampSelectMonitor::STATE_SWAPPED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The next round starts with a fresh champion select, so its first click goes at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            restart_champ_select(client, *monitor);
        }
        monitor->stop();
        print("cooldown end to POST", delays);
    }
    {
        SwappingClient client;
        client.delay_effect = true;
        auto monitor = make_monitor(client, cache);
        std::mutex swapped_mutex;
        double swapped_at = 0.0;
        monitor->on_state_change = [&](const std::string& state) {
            if (state == ChampSelectMonitor::STATE_SWAPPED) {
                std::lock_guard lock(swapped_mutex);
                swapped_at = kestrova::steady_seconds();
            }
        };
        monitor->start();
        std::vector<double> delays;
        for (int round = 0; round < 20; ++round) {
            while (monitor->get_state_snapshot().state != ChampSelectMonitor::STATE_READY ||
                   monitor->get_state_snapshot().available_champions.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            {
                std::lock_guard lock(swapped_mutex);
                swapped_at = 0.0;
            }
            monitor->request_swap(0);
            while (monitor->get_state_snapshot().state != ChampSelectMonitor::STATE_SWAPPED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            double shown = 0.0;
            {
                std::lock_guard lock(client.mutex);
                shown = client.shown_at;
            }
            {
                std::lock_guard lock(swapped_mutex);
                delays.push_back((swapped_at - shown) * 1000.0);
            }
            restart_champ_select(client, *monitor);  // so that no cooldown runs in the next round
        }
        monitor->stop();
        print("session shows the swap to SWAPPED", delays);
    }
    return 0;
}
