// What the running program costs, measured from outside: the real kestrova executable (Qt's offscreen
// platform) beside the simulated client. Prints the CPU time per session poll (request, parse, tick,
// window refresh and everything else the program does meanwhile), the CPU share in champion select and
// outside it, and the resident memory. Usage: bench_program [seconds per phase]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;

// User plus system CPU seconds of a process, from /proc/PID/stat.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

int session_polls(SimProcess& sim) {
    int polls = 0;
    for (const auto& request : sim.control().requests()) {
        polls += request.value("path", "") == "/lol-champ-select/v1/session";
    }
    return polls;
}

struct Phase {
    double cpu_share;
    double cpu_per_poll_ms;
    int polls;
};

Phase measure(SimProcess& sim, pid_t program, double seconds) {
    sim.control().clear_requests();
    const double cpu_before = cpu_seconds(program);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds(program) - cpu_before;
    const int polls = session_polls(sim);
    return {cpu / wall, polls > 0 ? cpu * 1000.0 / polls : 0.0, polls};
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

    std::printf("outside champion select: %5.2f%% of one core, %3d polls, %.3f ms CPU per poll\n",
                outside.cpu_share * 100.0, outside.polls, outside.cpu_per_poll_ms);
    std::printf("in champion select:      %5.2f%% of one core, %3d polls, %.3f ms CPU per poll\n",
                inside.cpu_share * 100.0, inside.polls, inside.cpu_per_poll_ms);
    std::printf("resident memory:         %ld kB\n", resident_kb(program.pid()));
    return 0;
}
