// How promptly Kestrova's swaps reach the client, measured where the player feels it: at the simulated
// client, from its request log on the machine's monotonic clock. Each pair is the real monitor on its own
// thread beside a simulator of its own that enforces the client's 5.0 s swap cooldown. Prints figures;
// asserts nothing.
//
//   bench_swap [samples]   (default 200; the two cooldown figures take about 5 s per sample over 4 pairs)
//
// - second swap: a swap queued during the cooldown, from the first swap's arrival plus 5.0 s to its own
//   (swaps the client carried out);
// - the same while the session read hangs for 3 s across the moment the swap falls due;
// - how many requests the client refused as too early (409): none may be; and how many went again for a
//   swap already done because no session read answered within the verification window (400).
// - click to POST while a session read is under way (hanging), the cooldown over.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "connector_access.h"
#include "distribution.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "no_processes.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kestrova::ChampSelectMonitor;
using kestrova::SwapState;
using kestrova::sim::harness::ControlClient;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;
using Steady = std::chrono::steady_clock;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One simulator and one monitor beside it, in champion select with a bench to swap from.
class Pair {
  public:
    Pair() : _sim(launch()) {
        auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
        kestrova::ConnectorAccess::found(*lcu, std::to_string(_sim.port()),
                                         kestrova::sim::harness::lockfile_token(_sim.executable_lockfile()));
        kestrova::DataDragon no_network;
        no_network.base_url = "https://127.0.0.1:9";
        _monitor = std::make_shared<ChampSelectMonitor>(
            lcu, std::make_shared<kestrova::ChampionNameMapper>(_cache / "names.json", no_network),
            [this](kestrova::MonitorEvent event) {
                {
                    std::lock_guard lock(_mutex);
                    if (const auto* change = std::get_if<kestrova::SwapStateChanged>(&event)) {
                        ++_entered[static_cast<size_t>(change->state)];
                        // The update with the bench this change leaves comes right after it.
                        _bench.clear();
                    } else if (auto* update = std::get_if<kestrova::StateUpdated>(&event)) {
                        _bench = std::move(update->snapshot.available_champions);
                    }
                }
                _changed.notify_all();
            });
        _monitor->start();
        _sim.control().enter_champ_select({{"bench", {22, 103, 157, 1, 222}}, {"champion", 86}});
        wait_for(SwapState::kReady);
        wait_for_bench();
    }
    ~Pair() { _monitor->stop(); }

    ChampSelectMonitor& monitor() { return *_monitor; }
    ControlClient& control() { return _sim.control(); }

    // Waits until `state` has been entered `times` times in all.
    void wait_for(SwapState state, int times = 1) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _entered[static_cast<size_t>(state)] >= times; });
    }
    int entered(SwapState state) {
        std::lock_guard lock(_mutex);
        return _entered[static_cast<size_t>(state)];
    }
    void wait_for_bench() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return !_bench.empty(); });
    }
    // The player clicks the first row of the bench as the window last showed it.
    void ask_for_first() {
        std::int64_t first = 0;
        {
            std::lock_guard lock(_mutex);
            first = _bench.at(0).id;
        }
        _monitor->ask_for(first);
    }
    // The swap requests that arrived, oldest first.
    std::vector<ControlClient::LoggedRequest> swaps() {
        std::vector<ControlClient::LoggedRequest> found;
        for (auto& request : control().request_log()) {
            if (request.method == "POST" && request.path.starts_with(kSwapPrefix)) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

  private:
    static SimLaunch launch() {
        SimLaunch l;
        l.swap_cooldown_s = 5.0;  // as the client enforces it
        return l;
    }

    SimProcess _sim;
    kestrova::testing::TempDir _cache;
    std::shared_ptr<ChampSelectMonitor> _monitor;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::array<int, 5> _entered{};
    std::vector<kestrova::ChampionEntry> _bench;  // as the last update showed it
};

struct CooldownFigures {
    std::vector<double> late;  // second swap carried out − first swap carried out − 5.0 s
    int refused = 0;           // swaps the client refused as too early (409)
    int not_on_bench = 0;      // sent again after an unconfirmed window, the swap already done (400)
};

// Swap after swap, each one clicked the moment the one before is confirmed, so that it waits out the
// cooldown in PENDING. With `hang`, the session read hangs for 3 s from about 2.5 s before each one falls
// due, so that the swap falls due while it hangs and is confirmed well within its verification window.
CooldownFigures queued_swaps(int samples, bool hang) {
    constexpr int kPairs = 4;
    const int per_pair = (samples + kPairs - 1) / kPairs;
    std::vector<CooldownFigures> results(kPairs);
    std::vector<std::thread> threads;
    for (int p = 0; p < kPairs; ++p) {
        threads.emplace_back([p, per_pair, hang, &results] {
            // Staggered, so that the pairs' swaps fall at different moments.
            std::this_thread::sleep_for(std::chrono::milliseconds(1250 * p));
            Pair pair;
            pair.ask_for_first();
            for (int i = 0; i < per_pair; ++i) {
                pair.wait_for(SwapState::kSwapped, i + 1);
                const auto confirmed = Steady::now();
                pair.wait_for_bench();
                pair.ask_for_first();  // the champion just given back: waits for the cooldown
                if (hang) {
                    std::this_thread::sleep_until(confirmed + 2500ms);
                    pair.control().post("/faults/hang", {{"ms", 3000}, {"path", kSession}});
                }
            }
            pair.wait_for(SwapState::kSwapped, per_pair + 1);
            CooldownFigures& mine = results[static_cast<size_t>(p)];
            std::optional<Steady::time_point> previous;  // the last swap the client carried out
            for (const auto& swap : pair.swaps()) {
                if (swap.status == 409) {
                    ++mine.refused;
                } else if (swap.status == 400) {
                    ++mine.not_on_bench;
                } else if (swap.status && *swap.status / 100 == 2) {
                    if (previous) {
                        mine.late.push_back(ms(swap.arrived - *previous - 5s));
                    }
                    previous = swap.arrived;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    CooldownFigures all;
    for (const auto& r : results) {
        all.late.insert(all.late.end(), r.late.begin(), r.late.end());
        all.refused += r.refused;
        all.not_on_bench += r.not_on_bench;
    }
    return all;
}

// Clicks while a session read hangs: the client refuses each swap at once (not carried out), which puts
// the target back in PENDING with only the retry delay running, so the next click goes at once too.
std::vector<double> click_to_post(int samples) {
    Pair pair;
    pair.control().post("/faults/swap",
                        {{"count", samples + 10}, {"status", 500}, {"body", {{"message", "no"}}}});
    pair.control().post("/faults/hang", {{"path", kSession}});  // until released
    std::vector<Steady::time_point> clicks;
    for (int i = 0; i < samples; ++i) {
        const size_t sent = pair.swaps().size();
        clicks.push_back(Steady::now());
        pair.ask_for_first();
        while (pair.swaps().size() == sent || !pair.swaps().back().answered) {
            std::this_thread::sleep_for(200us);
        }
        pair.wait_for(SwapState::kPending, i + 1);
    }
    pair.control().post("/faults/release");
    // Only clicks made while a session read was under way count.
    const auto log = pair.control().request_log();
    std::vector<double> latencies;
    size_t next = 0;
    for (const auto& request : log) {
        if (request.method != "POST" || !request.path.starts_with(kSwapPrefix) || next >= clicks.size()) {
            continue;
        }
        const auto clicked = clicks[next++];
        const bool read_under_way = std::any_of(log.begin(), log.end(), [&](const auto& r) {
            return r.path == kSession && r.arrived < clicked &&
                   (!r.answered || *r.answered > request.arrived);
        });
        if (read_under_way) {
            latencies.push_back(ms(request.arrived - clicked));
        }
    }
    return latencies;
}

void print_requests_refused(const CooldownFigures& figures) {
    std::printf("%-58s %d\n", "  requests refused by the client as too early (409)", figures.refused);
    std::printf("%-58s %d\n", "  requests sent again for a swap already done (400)", figures.not_on_bench);
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 200;
    if (argc > 1) {
        const std::string_view text(argv[1]);
        if (std::from_chars(text.data(), text.data() + text.size(), samples).ec != std::errc() ||
            samples < 1) {
            std::fprintf(stderr, "usage: bench_swap [samples]\n");
            return 2;
        }
    }
    std::printf("At the simulated client (its request log, monotonic clock); milliseconds.\n");
    const std::vector<double> clicks = click_to_post(samples);
    kestrova::bench::print_distribution("click to POST, a session read hanging", clicks);
    const CooldownFigures queued = queued_swaps(samples, false);
    kestrova::bench::print_distribution("second swap - first swap - 5.0 s", queued.late);
    print_requests_refused(queued);
    const CooldownFigures hung = queued_swaps(samples, true);
    kestrova::bench::print_distribution("the same, the session read hanging 3 s across the due time",
                                        hung.late);
    print_requests_refused(hung);
    return 0;
}
