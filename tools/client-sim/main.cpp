// client-sim: stands in for the League client on Linux, for demos and end-to-end tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>

#include "control_server.h"
#include "event_hub.h"
#include "event_log.h"
#include "event_printer.h"
#include "lcu_server.h"
#include "lockfile.h"
#include "options.h"
#include "portraits.h"
#include "ticker.h"
#include "token.h"

namespace {

using namespace kestrova::sim;

int run(const Options& options) {
    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that gives up closes its connection; writing the late answer must not kill us.
    signal(SIGPIPE, SIG_IGN);

    EventPrinter printer;
    const auto events = [&printer](std::string text) { printer.post(std::move(text)); };
    Credentials credentials(options.token.value_or(make_token()));
    Faults faults;
    RequestLog log;
    EventLog event_log;
    EventHub hub(faults, event_log, events);
    Simulator::Settings settings;
    settings.speed = options.speed;
    settings.automatic = !options.manual;
    settings.player_accepts_after = options.player_accepts_after;
    settings.swap_cooldown = options.swap_cooldown;
    settings.timer_updates_per_second = options.timer_updates_per_second;
    settings.seed = options.seed.value_or(std::random_device{}());
    Simulator simulator(settings, events, [&hub](const Simulator::Change& change) { hub.on_change(change); });

    Portraits portraits(options.portrait_font);
    LcuServer lcu(simulator, faults, credentials, log, hub, portraits);
    const int port = lcu.start(options.app_port);
    Lockfiles lockfiles(static_cast<long>(::getpid()), port);
    try {
        lockfiles.add(executable_folder() / "lockfile", credentials.token());
    } catch (const std::exception& error) {
        // The extra lockfiles may still make it findable, so this one is not fatal.
        std::cerr << "client-sim: no lockfile beside the executable: " << error.what() << std::endl;
    }
    for (const auto& path : options.lockfiles) {
        lockfiles.add(path, credentials.token());
    }
    ControlServer control(
        {simulator, faults, credentials, log, lockfiles, events, lcu, hub, event_log, portraits});
    const int control_port = control.start(options.control_port);

    // The lockfiles exist and both ports answer before anyone reads these lines.
    printer.post("port " + std::to_string(port));
    printer.post("control port " + std::to_string(control_port));
    if (!portraits.draws_characters()) {
        // Said once here rather than at every picture request, which go on with the colour alone.
        printer.post("no font at " + options.portrait_font.string() +
                     ": the champion pictures show their colour without the character");
    }
    std::ostringstream start;
    if (options.manual) {
        start << "manual: waiting for control commands";
    } else {
        start << "searching for an ARAM match (speed " << options.speed << ")";
    }
    printer.post(start.str());
    {
        Ticker clock(std::chrono::milliseconds(10), [&simulator] { simulator.tick(); });
        int received = 0;
        sigwait(&stop_signals, &received);
        printer.post(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
        // Gone from discovery first, then let hanging requests go so that the servers can finish.
        lockfiles.remove_all();
        faults.shut_down();
        hub.shut_down();
    }
    control.stop();
    lcu.stop();
    printer.post("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "client-sim: " << error.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << usage();
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "client-sim: " << error.what() << std::endl;
        return 1;
    }
}
