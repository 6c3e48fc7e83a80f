// What the running program costs, measured from outside: the real kestrova executable (Qt's offscreen
// platform) beside the simulated client, connected outside champion select and then in it. Prints, for
// each thread, its wake-ups per second and its CPU (per second, and per session poll in champion
// select), the whole program's share of one core, and the resident memory; then how long the program
// takes to end on a close request while its session read hangs at the client, and then while a Data
// Dragon exchange hangs as well (behind a proxy that takes the connection and never answers). With
// "refused" the client refuses its event stream, so that the program reads the session alone. The client
// announces the session four times a second in champion select, as the real one does for its timer; in
// champion select the program is also measured side by side with a plain poller at the same pace
// (bench/plain_poller.py, Python's requests).
// Usage: bench_program [seconds per phase] [closes] [refused]
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_stats.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using kestrova::sim::harness::LocalAppData;
using kestrova::sim::harness::SimLaunch;
using kestrova::sim::harness::SimProcess;

// One thread's schedstat: CPU nanoseconds run, and how many times it was put on a CPU (its wake-ups,
// near enough: a thread that sleeps and wakes is scheduled once per wake-up).
struct ThreadStat {
    std::string name;
    double cpu_seconds = 0;
    long long runs = 0;
};

std::map<std::string, ThreadStat> thread_stats(pid_t pid) {
    std::map<std::string, ThreadStat> stats;
    for (const auto& task :
         std::filesystem::directory_iterator(kestrova::testing::proc_folder(pid) / "task")) {
        ThreadStat stat;
        std::ifstream(task.path() / "comm") >> stat.name;
        double nanoseconds = 0;
        long long wait = 0;
        std::ifstream(task.path() / "schedstat") >> nanoseconds >> wait >> stat.runs;
        stat.cpu_seconds = nanoseconds / 1e9;
        stats[task.path().filename().string()] = stat;
    }
    return stats;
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

// One thread over a phase: CPU seconds and wake-ups per second of wall time.
struct ThreadUse {
    std::string tid;
    std::string name;
    double cpu_per_s = 0;
    double wakeups_per_s = 0;
};

struct Phase {
    double wall = 0;
    int polls = 0;
    std::vector<ThreadUse> threads;  // the window's thread first
    double share() const {
        double cpu = 0;
        for (const ThreadUse& t : threads) {
            cpu += t.cpu_per_s;
        }
        return cpu;
    }
};

// Threads that started and ended within the phase (the swap workers; none while nobody clicks) are not
// seen; the window's thread is the one whose id is the process's.
Phase measure(SimProcess& sim, pid_t program, double seconds) {
    sim.control().clear_requests();
    const auto before = thread_stats(program);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = thread_stats(program);
    Phase phase;
    phase.wall = wall;
    phase.polls = static_cast<int>(sim.control().requests_to("/lol-champ-select/v1/session").size());
    for (const auto& [tid, stat] : after) {
        const auto earlier = before.find(tid);
        const ThreadStat base = earlier != before.end() ? earlier->second : ThreadStat{};
        ThreadUse use{tid, stat.name, (stat.cpu_seconds - base.cpu_seconds) / wall,
                      static_cast<double>(stat.runs - base.runs) / wall};
        if (tid == std::to_string(program)) {
            use.name += " (window)";
            phase.threads.insert(phase.threads.begin(), use);
        } else {
            phase.threads.push_back(use);
        }
    }
    return phase;
}

// The whole process's CPU seconds so far, all its threads.
double process_cpu_seconds(pid_t pid) {
    double total = 0;
    for (const auto& [tid, stat] : thread_stats(pid)) {
        total += stat.cpu_seconds;
    }
    return total;
}

// In champion select: the program and a plain poller of the same session, over the same `seconds`.
void side_by_side_with_a_plain_poller(const std::filesystem::path& lockfile, pid_t program, double seconds) {
    kestrova::testing::ChildProcess poller(
        "/usr/bin/python3", {std::string(KESTROVA_SOURCE_DIR "/bench/plain_poller.py"), lockfile.string()});
    std::this_thread::sleep_for(3s);  // imported, connected, polling
    const double program_before = process_cpu_seconds(program);
    const double poller_before = process_cpu_seconds(poller.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double program_share = (process_cpu_seconds(program) - program_before) / wall;
    const double poller_share = (process_cpu_seconds(poller.pid()) - poller_before) / wall;
    std::printf(
        "in champion select, side by side for %.0f s: the program %.3f%% of one core, a plain poller "
        "(Python requests, the same 200 ms pace) %.3f%%: %.1f times the program's\n",
        wall, program_share * 100.0, poller_share * 100.0, poller_share / program_share);
    poller.signal(SIGTERM);
    poller.wait(10s);
}

void print(const char* what, const Phase& phase) {
    std::printf("%s: %.3f%% of one core, %d session polls in %.0f s\n", what, phase.share() * 100.0,
                phase.polls, phase.wall);
    const double polls_per_s = phase.polls / phase.wall;
    for (const ThreadUse& t : phase.threads) {
        std::printf("  thread %-7s %-20s %7.2f wake-ups/s  %8.4f ms CPU/s", t.tid.c_str(), t.name.c_str(),
                    t.wakeups_per_s, t.cpu_per_s * 1000.0);
        if (polls_per_s > 1.0) {
            std::printf("  %7.4f ms CPU per poll", t.cpu_per_s * 1000.0 / polls_per_s);
        }
        std::printf("\n");
    }
    if (polls_per_s > 1.0) {
        std::printf("  whole program: %.4f ms CPU per poll\n", phase.share() * 1000.0 / polls_per_s);
    }
}

// Waits until a session read of `program` hangs at the client, asks it to close (SIGTERM, as the
// window's close) and times its exit: milliseconds, absent when it did not end within 20 s.
std::optional<double> close_once_a_read_hangs(SimProcess& sim, kestrova::testing::ChildProcess& program) {
    const auto hanging = [&] {
        for (const auto& request : sim.control().request_log("/lol-champ-select/v1/session")) {
            if (!request.answered) {
                return true;
            }
        }
        return false;
    };
    while (!hanging()) {
        std::this_thread::sleep_for(5ms);
    }
    const auto asked = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    if (!program.wait(20s)) {
        std::printf("close: the program did not end within 20 s\n");
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
}

// Starts the program, waits until its session read hangs at the client, asks it to close (SIGTERM, as
// the window's close) and times the exit; `rounds` times. Milliseconds, sorted.
std::vector<double> close_while_a_read_hangs(SimProcess& sim, int rounds) {
    constexpr const char* kSession = "/lol-champ-select/v1/session";
    std::vector<double> took;
    for (int i = 0; i < rounds; ++i) {
        sim.control().post("/faults/clear");
        sim.control().clear_requests();
        sim.control().post("/faults/hang", {{"path", kSession}});
        kestrova::testing::ChildProcess::Options options;
        options.environment = {"QT_QPA_PLATFORM=offscreen"};
        kestrova::testing::ChildProcess program(kestrova::testing::built_program("kestrova"), {}, options);
        if (const std::optional<double> ms = close_once_a_read_hangs(sim, program)) {
            took.push_back(*ms);
        }
    }
    sim.control().post("/faults/clear");
    std::sort(took.begin(), took.end());
    return took;
}

// A proxy that takes every connection and never answers: the internet out of reach in the slowest way,
// for the programs started with https_proxy pointing at it.
class HangingProxy {
  public:
    HangingProxy() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        ::listen(_listener, 64);
        _thread = std::thread([this] {
            while (true) {
                const int connection = ::accept(_listener, nullptr, nullptr);
                if (connection < 0) {
                    return;  // the listener was shut down
                }
                _held.push_back(connection);
                ++_taken;
            }
        });
    }
    ~HangingProxy() {
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        ::close(_listener);
        for (const int connection : _held) {
            ::close(connection);
        }
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(_port); }
    int taken() const { return _taken; }

  private:
    int _listener = -1;
    int _port = 0;
    std::vector<int> _held;  // the accepting thread's
    std::atomic<int> _taken{0};
    std::thread _thread;
};

// As `close_while_a_read_hangs`, in champion select with the client lacking every picture: the program
// asks Data Dragon for them, through a proxy that never answers, while its session read hangs.
std::vector<double> close_while_the_client_and_data_dragon_hang(SimProcess& sim, int rounds) {
    constexpr const char* kSession = "/lol-champ-select/v1/session";
    std::vector<double> took;
    HangingProxy proxy;
    for (int i = 0; i < rounds; ++i) {
        sim.control().post("/faults/clear");
        sim.control().clear_requests();
        sim.control().set_phase("idle");
        sim.control().portrait_fault({{"kind", "missing"}});
        // No picture from an earlier run either: the client lacking them, Data Dragon is asked.
        std::filesystem::remove_all(std::filesystem::path(std::getenv("LOCALAPPDATA")) / "Kestrova" /
                                    "portraits");
        kestrova::testing::ChildProcess::Options options;
        options.environment = {"QT_QPA_PLATFORM=offscreen", "https_proxy=" + proxy.address(),
                               "HTTPS_PROXY=" + proxy.address()};
        kestrova::testing::ChildProcess program(kestrova::testing::built_program("kestrova"), {}, options);
        const int taken_before = proxy.taken();
        while (sim.control().request_log(kSession).empty()) {
            std::this_thread::sleep_for(5ms);
        }
        sim.control().enter_champ_select({{"bench", {22, 103, 157}}, {"champion", 266}});
        while (proxy.taken() == taken_before) {
            std::this_thread::sleep_for(5ms);
        }
        sim.control().post("/faults/hang", {{"path", kSession}});
        if (const std::optional<double> ms = close_once_a_read_hangs(sim, program)) {
            took.push_back(*ms);
        }
    }
    sim.control().post("/faults/clear");
    std::sort(took.begin(), took.end());
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    const int closes = argc > 2 ? std::stoi(argv[2]) : 20;
    const bool stream_refused = argc > 3 && std::string(argv[3]) == "refused";
    LocalAppData local;
    SimLaunch launch;
    launch.lockfile = local.lockfile();
    launch.timer_updates_per_second = 4;  // as the real client, while its timer counts down
    SimProcess sim(launch);
    if (stream_refused) {
        sim.control().stream_fault({{"kind", "refuse"}});
    }
    std::printf("the client's event stream: %s\n", stream_refused ? "refused" : "on");
    kestrova::testing::ChildProcess::Options options;
    options.environment = {"QT_QPA_PLATFORM=offscreen"};
    kestrova::testing::ChildProcess program(kestrova::testing::built_program("kestrova"), {}, options);
    std::this_thread::sleep_for(4s);  // found, connected, names loaded

    const Phase outside = measure(sim, program.pid(), seconds);
    sim.control().enter_champ_select(
        {{"bench", {22, 103, 157, 86, 1, 11, 12, 64, 99, 222}}, {"champion", 266}});
    std::this_thread::sleep_for(1s);
    const Phase inside = measure(sim, program.pid(), seconds);
    side_by_side_with_a_plain_poller(local.lockfile(), program.pid(), seconds);

    print("connected, outside champion select", outside);
    print("in champion select", inside);
    std::printf("resident memory: %ld kB\n", kestrova::testing::resident_kb(program.pid()));
    std::printf("this machine's cost of one wake-up after a 200 ms sleep: %.3f ms CPU\n",
                wake_up_cost_us() / 1000.0);
    program.signal(SIGTERM);
    program.wait(20s);

    const std::vector<double> took = close_while_a_read_hangs(sim, closes);
    if (!took.empty()) {
        std::printf("close while a session read hangs: n=%zu  p50 %.1f ms  max %.1f ms\n", took.size(),
                    took[took.size() / 2], took.back());
    }
    const std::vector<double> with_internet = close_while_the_client_and_data_dragon_hang(sim, closes);
    if (!with_internet.empty()) {
        std::printf(
            "close while a session read and a Data Dragon exchange hang: n=%zu  p50 %.1f ms  max %.1f ms\n",
            with_internet.size(), with_internet[with_internet.size() / 2], with_internet.back());
    }
    return 0;
}
