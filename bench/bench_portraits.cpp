// What the champions' pictures cost, measured at the simulated client (its request log): the requests and
// bytes of one champion select with an empty picture cache and again in the next run with the cache
// filled, and the session read's pace while the pictures load slowly against its pace with none loading.
// Prints figures; asserts nothing.
//
//   bench_portraits [slow_ms]   (default 1500: each picture takes the client that long)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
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

namespace {

using namespace std::chrono_literals;
using kestrova::ChampSelectMonitor;
using kestrova::sim::harness::ControlClient;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;
using Steady = std::chrono::steady_clock;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kPictures = "/lol-game-data/assets/v1/champion-icons/";
const std::vector<int> kBench = {22, 103, 157, 1, 11, 12, 64, 99, 222, 51};
constexpr int kMine = 86;

// One run of the monitor: champion select with the bench above until every picture came (or `limit`).
struct Run {
    int picture_requests = 0;
    std::vector<double> read_intervals;
    double took_ms = 0;
};

Run run_once(SimProcess& sim, const std::filesystem::path& names_file, std::chrono::seconds limit) {
    ControlClient& control = sim.control();
    control.set_phase("idle");
    std::atomic<int> pictures{0};
    auto monitor = std::make_shared<ChampSelectMonitor>(
        std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes()),
        std::make_shared<kestrova::ChampionNameMapper>(
            names_file, kestrova::DataDragon{"https://127.0.0.1:9", std::nullopt}),
        [&pictures](const kestrova::MonitorEvent& event) {
            if (std::holds_alternative<kestrova::PortraitArrived>(event)) {
                ++pictures;
            }
        });
    monitor->start();
    std::this_thread::sleep_for(2s);  // connected, names loaded
    control.clear_requests();
    const Steady::time_point entered = Steady::now();
    control.enter_champ_select({{"bench", kBench}, {"champion", kMine}});
    while (pictures < static_cast<int>(kBench.size()) + 1 && Steady::now() - entered < limit) {
        std::this_thread::sleep_for(10ms);
    }
    Run run;
    run.took_ms = std::chrono::duration<double, std::milli>(Steady::now() - entered).count();
    std::this_thread::sleep_for(1s);  // the pace after the last picture too, for as long
    monitor->stop();
    std::vector<Steady::time_point> reads;
    for (const auto& request : control.request_log()) {
        if (request.path.starts_with(kPictures)) {
            ++run.picture_requests;
        } else if (request.path == kSession && request.arrived >= entered) {
            reads.push_back(request.arrived);
        }
    }
    for (size_t i = 1; i < reads.size(); ++i) {
        run.read_intervals.push_back(
            std::chrono::duration<double, std::milli>(reads[i] - reads[i - 1]).count());
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int slow_ms = argc > 1 ? std::stoi(argv[1]) : 1500;
    LocalAppData local;
    kestrova::testing::TempDir cache;
    SimLaunch launch;
    launch.lockfile = local.lockfile();
    SimProcess sim(launch);
    const std::filesystem::path names_file = cache / "names.json";

    sim.control().portrait_fault({{"kind", "slow"}, {"ms", slow_ms}});
    const Run first = run_once(sim, names_file, 60s);
    sim.control().post("/faults/clear");
    std::uintmax_t bytes = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache / "portraits")) {
        bytes += entry.file_size();
        ++files;
    }
    const Run second = run_once(sim, names_file, 60s);

    std::printf(
        "first champion select, empty cache: %d picture requests, %ju bytes of pictures (%d kept), "
        "all shown after %.0f ms\n",
        first.picture_requests, bytes, files, first.took_ms);
    std::printf("next run, the cache filled:         %d picture requests, 0 bytes, all shown after %.0f ms\n",
                second.picture_requests, second.took_ms);
    const std::string slow =
        "session read interval, 11 pictures loading (" + std::to_string(slow_ms) + " ms each)";
    kestrova::bench::print_distribution(slow.c_str(), first.read_intervals);
    kestrova::bench::print_distribution("session read interval, the pictures from the cache",
                                        second.read_intervals);
    return 0;
}
