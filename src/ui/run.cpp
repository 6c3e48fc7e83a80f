#include "ui/run.h"

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "os/single_instance.h"
#include "ui/app.h"
#include "ui/monitor_bridge.h"
#include "ui/termination_signals.h"
#include "ui/theme.h"
#include "ui/version.h"

namespace kestrova {
namespace {

using namespace Qt::Literals::StringLiterals;

// Stops the monitor however the event loop ended, an exception included, and says whether its threads
// have ended.
struct StopOnExit {
    std::shared_ptr<ChampSelectMonitor> monitor;
    bool& threads_ended;
    ~StopOnExit() { threads_ended = monitor->stop(); }
};

// Ends the process without running static destructors or atexit handlers.
[[noreturn]] void end_process_now() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);  // quick_exit would do no more (nothing is registered for it), and neither macOS nor
                    // mingw-w64's runtime has it
}

// What one copy per user session claims.
constexpr const char* kInstanceName = "Kestrova";

}  // namespace

int run() {
    // One copy per user session: a second start brings the first one's window forward and ends.
    const auto instance = SingleInstance::claim(kInstanceName);
    if (!instance) {
        if (!bring_main_window_forward(kInstanceName)) {
            tell_already_running("Kestrova 已在运行。");
        }
        return 0;
    }

    // The program reads no command line; Qt still wants a program name.
    int argc = 1;
    char program[] = "kestrova";
    char* argv[] = {program, nullptr};

    bool threads_ended = false;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(u"Kestrova"_s);
        QApplication::setApplicationVersion(QString::fromUtf8(kVersion));
        theme::apply(application);
        // The loop ends when the window is destroyed, not when it is merely hidden.
        QApplication::setQuitOnLastWindowClosed(false);

        // The bridge outlives the window, the monitor outlives both: its last events find a bridge that
        // drops them.
        MonitorBridge bridge;
        auto monitor = std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(), std::make_shared<ChampionNameMapper>(), bridge.sink());
        const StopOnExit stop_on_exit{monitor, threads_ended};

        QPointer<App> window = new App(monitor, bridge);
        QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
        close_on_termination_signals(window);
        window->show();
        mark_main_window(window->winId(), kInstanceName);
        monitor->start();
        QApplication::exec();
        delete window;  // still there when the loop ended another way (a session logout, say)
    }

    // A thread of the monitor that stop() did not see end (it waits one second for the loop, and not at all
    // for a name load from the internet) may still run, holding its share of the monitor. Static
    // destructors would then tear down what it still uses (the HTTP library's global state, function-local
    // statics), so the process ends here without running them. The window is gone and the monitor
    // stopped; there is nothing else to save.
    if (!threads_ended) {
        end_process_now();
    }
    return 0;
}

}  // namespace kestrova
