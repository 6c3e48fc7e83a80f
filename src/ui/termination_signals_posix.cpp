#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>

#include "ui/termination_signals.h"

namespace kestrova {
namespace {

// A signal handler may do almost nothing: it writes one byte into a pipe, and the main thread's event
// loop reads it and closes the window.
int wake_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(wake_pipe[1], &byte, 1);
}

// pipe2 would do this in one call, but macOS lacks it.
bool open_wake_pipe() {
    if (pipe(wake_pipe) != 0) {
        return false;
    }
    for (const int fd : wake_pipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

}  // namespace

void close_on_termination_signals(QWidget* window) {
    if (wake_pipe[0] < 0 && !open_wake_pipe()) {
        return;
    }
    auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char bytes[16];
        while (read(wake_pipe[0], bytes, sizeof(bytes)) > 0) {
        }
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace kestrova
