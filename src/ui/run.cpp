#include "ui/run.h"

#include <QApplication>
#include <QPointer>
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

// Stops the monitor however the event loop ended, an exception included: every thread it started is
// joined before the program ends.
struct StopOnExit {
    std::shared_ptr<ChampSelectMonitor> monitor;
    ~StopOnExit() { monitor->stop(); }
};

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
        const StopOnExit stop_on_exit{monitor};

        QPointer<App> window = new App(monitor, bridge);
        QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
        close_on_termination_signals(window);
        window->show();
        mark_main_window(window->winId(), kInstanceName);
        monitor->start();
        QApplication::exec();
        delete window;  // still there when the loop ended another way (a session logout, say)
    }

    return 0;
}

}  // namespace kestrova
