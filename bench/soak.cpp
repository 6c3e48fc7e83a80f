// A long run of the real monitor beside the simulated client: champion selects back to back with swaps,
// cooldowns and reconnections. Prints the thread count and resident memory at the start and at the end,
// and counts anything unexpected in the log. Usage: soak [rounds], or soak --chaos [selects] [--seed S]
// for the seeded chaos soak (chaos_soak.h).
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "chaos_soak.h"
#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "process_stats.h"
#include "sim_process.h"

using namespace std::chrono_literals;
using kestrova::ChampSelectMonitor;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;
using kestrova::testing::resident_kb;
using kestrova::testing::thread_count;

namespace {

// soak --chaos [selects] [--seed S]; a seed drawn at random when none is given, printed for a replay.
int chaos_main(const std::vector<std::string>& arguments) {
    int selects = 200;
    // Drawn before parsing, so a run without --seed still has a seed to hand on; a --seed argument
    // simply overwrites it.
    std::uint32_t seed = std::random_device{}();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--seed" && i + 1 < arguments.size()) {
            // The pre-increment consumes the value, so the loop does not read it again as the
            // select count. A trailing --seed with no value fails the bounds check above and ends
            // in the usage message with exit code 2.
            seed = static_cast<std::uint32_t>(std::stoul(arguments[++i]));
        } else if (arguments[i].starts_with("--seed=")) {
            seed = static_cast<std::uint32_t>(std::stoul(arguments[i].substr(7)));
        } else if (!arguments[i].empty() && std::isdigit(static_cast<unsigned char>(arguments[i][0]))) {
            // Only the first character is tested, so "-5" is refused as usage while "50" sets the
            // count; when several numbers are given, the last one wins.
            selects = std::stoi(arguments[i]);
        } else {
            std::cerr << "usage: soak [rounds] | soak --chaos [selects] [--seed S]\n";
            return 2;
        }
    }
    return kestrova::run_chaos_soak(selects, seed);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines as they come, also into a file
    if (argc > 1 && (std::string(argv[1]) == "--chaos" || std::string(argv[1]) == "chaos")) {
        return chaos_main(std::vector<std::string>(argv + 2, argv + argc));
    }
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 200;
    LocalAppData local;
    kestrova::testing::TempDir cache;
    SimLaunch launch;
    launch.lockfile = local.lockfile();
    SimProcess sim(launch);

    kestrova::DataDragon offline;
    // A loopback address in place of the public data service, so the soak does not depend on
    // outside network access.
    offline.base_url = "https://127.0.0.1:9";
    kestrova::testing::MonitorReports reports;
    // Declared after the simulator, cache and reports, so the early return below releases this
    // pointer before those objects are destroyed.
    auto monitor = std::make_shared<ChampSelectMonitor>(
        std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes()),
        std::make_shared<kestrova::ChampionNameMapper>(cache / "names.json", offline), reports.sink());
    monitor->start();
    if (!reports.wait_for("connection true")) {
        std::cerr << "soak: the monitor never connected\n";
        return 1;
    }
    // Lets start-up settle, so the figures taken next describe a connected monitor and can be
    // compared with the closing ones.
    std::this_thread::sleep_for(500ms);
    const size_t threads_at_start = thread_count();
    const long rss_at_start = resident_kb();
    std::printf("soak: start: %zu threads, %ld kB resident\n", threads_at_start, rss_at_start);

    const std::vector<int> pool = {1, 22, 103, 157, 86, 64, 11, 12, 32, 51, 81, 99, 222, 236, 412};
    int failures = 0;
    // Records and carries on, so one round can add several failures: round 10 can miss the first
    // swap, the second swap and the end of the select.
    const auto fail = [&](int round, const char* what) {
        ++failures;
        std::printf("soak: round %d: %s\n", round, what);
    };
    const auto begin = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        std::vector<int> bench;
        for (int i = 0; i < 5; ++i) {
            // The steps 0, 3, 6, 9 and 12 stay distinct modulo the 15 entries, so a bench never
            // repeats a champion. Round 1 takes indices 1, 4, 7, 10 and 13: champions 22, 86, 12,
            // 81 and 236.
            bench.push_back(pool[static_cast<size_t>((round + i * 3) % static_cast<int>(pool.size()))]);
        }
        sim.control().set_phase("champ-select");
        sim.control().post("/champ-select", {{"bench", bench}, {"champion", 266}});
        if (!kestrova::testing::eventually(
                [&] { return reports.snapshot().available_champions.size() == bench.size(); })) {
            fail(round, "the bench never showed");
            continue;
        }
        monitor->ask_for(reports.snapshot().available_champions.at(0).id);
        if (!kestrova::testing::eventually(
                [&] { return reports.snapshot().state == kestrova::SwapState::kSwapped; })) {
            fail(round, "the swap was never confirmed");
        }
        if (round % 10 == 0) {
            // Waits out the cooldown, then goes: confirmed only when this champion's own line comes.
            const std::string second = reports.snapshot().available_champions.at(1).name;
            monitor->ask_for(reports.snapshot().available_champions.at(1).id);
            // The state may still be kSwapped from the first swap, so waiting on it could pass at
            // once; the log line names the second champion.
            if (!kestrova::testing::eventually([&] { return reports.count("log 已交换: " + second) > 0; })) {
                fail(round, "the swap after the cooldown was never confirmed");
            }
        } else if (round % 5 == 0) {
            // Cancels straight after asking, with no wait between. Multiples of 10 take the branch
            // above, so this runs in rounds 5, 15, 25 and so on.
            monitor->ask_for(reports.snapshot().available_champions.at(1).id);
            monitor->cancel();
        }
        // Comes before the idle phase, so the end of the select has to be noticed despite the
        // disturbed connection.
        if (round % 25 == 0) {
            sim.control().post("/token", {{"rewrite_lockfile", true}});  // a reconnection
        }
        sim.control().set_phase("idle");
        if (!kestrova::testing::eventually([&] { return !reports.snapshot().in_champ_select; })) {
            fail(round, "champion select never ended");
        }
        if (round % 20 == 0) {
            std::printf("soak: %d rounds, %zu threads, %ld kB resident\n", round, thread_count(),
                        resident_kb());
        }
        reports.take();
    }
    // Measured before the stop and the pause below, so neither counts towards the reported time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    monitor->stop();
    std::this_thread::sleep_for(300ms);
    std::printf("soak: end after %d rounds in %.0f s: %zu threads, %ld kB resident; %d failures\n", rounds,
                seconds, thread_count(), resident_kb(), failures);
    // Only failed waits decide the exit code; thread and memory growth is printed for the reader
    // to judge.
    return failures == 0 ? 0 : 1;
}
