// What the running program costs, measured from outside: the real kestrova executable (Qt's offscreen
// platform) beside the simulated client. Prints the CPU time per session poll (request, parse, tick,
// window refresh and everything else the program does meanwhile), the CPU share in champion select and
// outside it, and the resident memory. Usage: bench_program [seconds per phase]
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "process_stats.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;

// CPU seconds a thread has run, from its schedstat (nanoseconds; the tick-based utime is too coarse here).
double thread_cpu_seconds(const std::filesystem::path& task) {
    std::ifstream schedstat(task / "schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

// The CPU seconds of the main (window) thread and of all the process's threads.
struct Cpu {
    double main = 0;
    double all = 0;
};

Cpu cpu_seconds(pid_t pid) {
    Cpu cpu;
    for (const auto& task :
         std::filesystem::directory_iterator(kestrova::testing::proc_folder(pid) / "task")) {
        const double seconds = thread_cpu_seconds(task.path());
        cpu.all += seconds;
        if (task.path().filename() == std::to_string(pid)) {
            cpu.main = seconds;
        }
    }
    return cpu;
}

double thread_cpu_now_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// What this machine charges a thread for sleeping 200 ms and waking up, with no work at all. A poll
// pays it once for its pause (and more for the wait on the reply); on a virtual machine it is large.
double wake_up_cost_us() {
    double total = 0;
    constexpr int rounds = 10;
    for (int i = 0; i < rounds; ++i) {
        const double before = thread_cpu_now_us();
        std::this_thread::sleep_for(200ms);
        total += thread_cpu_now_us() - before;
    }
    return total / rounds;
}

struct Phase {
    double share;                // of one core, all threads
    double main_per_s;           // CPU seconds of the window's thread per second
    double monitor_per_poll_ms;  // CPU of the other threads (the monitor: request, parse, tick) per poll
    double polls_per_s;
    int polls;
};

Phase measure(SimProcess& sim, pid_t program, double seconds) {
    sim.control().clear_requests();
    const Cpu before = cpu_seconds(program);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Cpu after = cpu_seconds(program);
    const int polls = static_cast<int>(sim.control().requests_to("/lol-champ-select/v1/session").size());
    const double others = (after.all - after.main) - (before.all - before.main);
    return {(after.all - before.all) / wall, (after.main - before.main) / wall,
            polls > 0 ? others * 1000.0 / polls : 0.0, polls / wall, polls};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    LocalAppData local;
    SimLaunch launch;
    launch.lockfile = local.lockfile();
    SimProcess sim(launch);
    kestrova::testing::ChildProcess::Options options;
    options.environment = {"QT_QPA_PLATFORM=offscreen"};
    kestrova::testing::ChildProcess program(kestrova::testing::built_program("kestrova"), {}, options);
    std::this_thread::sleep_for(4s);  // found, connected, names loaded

    const Phase outside = measure(sim, program.pid(), seconds);
    sim.control().enter_champ_select(
        {{"bench", {22, 103, 157, 86, 1, 11, 12, 64, 99, 222}}, {"champion", 266}});
    std::this_thread::sleep_for(1s);
    const Phase inside = measure(sim, program.pid(), seconds);

    // One session poll: the monitor's own work, plus what the window's thread spends more per poll in
    // champion select than outside it (its 100 ms drains run either way), i.e. the refresh.
    const double refresh_ms =
        inside.polls_per_s > 0 ? (inside.main_per_s - outside.main_per_s) * 1000.0 / inside.polls_per_s : 0.0;
    std::printf("outside champion select: %5.2f%% of one core (%d polls)\n", outside.share * 100.0,
                outside.polls);
    std::printf("in champion select:      %5.2f%% of one core (%d polls)\n", inside.share * 100.0,
                inside.polls);
    std::printf(
        "one session poll:        %.3f ms CPU (request, parse, tick %.3f ms; window refresh %.3f ms)\n",
        inside.monitor_per_poll_ms + refresh_ms, inside.monitor_per_poll_ms, refresh_ms);
    std::printf("resident memory:         %ld kB\n", kestrova::testing::resident_kb(program.pid()));
    std::printf("this machine's cost of one wake-up after a 200 ms sleep: %.3f ms CPU\n",
                wake_up_cost_us() / 1000.0);
    return 0;
}
