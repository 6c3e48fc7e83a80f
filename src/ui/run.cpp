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
#include "ui/app.h"
#include "ui/termination_signals.h"
#include "ui/theme.h"
#include "ui/version.h"

namespace kestrova {
namespace {

// Stops the monitor however the event loop ended, an exception included.
struct StopOnExit {
    std::shared_ptr<ChampSelectMonitor> monitor;
    ~StopOnExit() { monitor->stop(); }
};

// Ends the process without running static destructors or atexit handlers.
[[noreturn]] void end_process_now() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);  // quick_exit would do no more (nothing is registered for it), and neither macOS nor
                    // mingw-w64's runtime has it
}

}  // namespace

int run() {
    // The program reads no command line; Qt still wants a program name.
    int argc = 1;
    char program[] = "kestrova";
    char* argv[] = {program, nullptr};

    std::weak_ptr<ChampSelectMonitor> watched;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("Kestrova");
        QApplication::setApplicationVersion(kVersion);
        theme::apply(application);
        // The loop ends when the window is destroyed, not when it is merely hidden.
        QApplication::setQuitOnLastWindowClosed(false);

        auto lcu = std::make_shared<LCUConnector>();
        auto names = std::make_shared<ChampionNameMapper>();
        auto monitor = std::make_shared<ChampSelectMonitor>(lcu, names);
        watched = monitor;
        const StopOnExit stop_on_exit{monitor};

        QPointer<App> window = new App(lcu, monitor);
        QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
        close_on_termination_signals(window);
        window->show();
        monitor->start();
        QApplication::exec();
        delete window;  // still there when the loop ended another way (a session logout, say)
    }

    // The monitor thread and every swap worker hold a share of the monitor until they return, and the
    // window let go of its own. A share still held means that such a thread may still run: stop() waits
    // only one second for the monitor thread, and nobody waits for a worker in the middle of a request.
    // Static destructors would then tear down what that thread still uses (the HTTP library's global
    // state, function-local statics of the monitor), so the process ends here without running them. The
    // window is gone and the monitor stopped; there is nothing else to save.
    if (!watched.expired()) {
        end_process_now();
    }
    return 0;
}

}  // namespace kestrova
