/*
 * Chooses a bench key source by Qt's platform name, and offers Windows' native messages to that
 * source, holding back those it takes.
 */
#include "ui/bench_key_filter.h"

#include <QByteArray>
#include <QGuiApplication>

namespace kestrova {

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<BenchKeys> bench_keys_for_this_desktop() {
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb"_s && platform != u"windows"_s) {
        return nullptr;
    }
    return desktop_bench_keys();
}

bool BenchKeyFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) {
    // Windows' messages come as "windows_generic_MSG" and "windows_dispatcher_MSG"; others are not MSGs.
    if (!event_type.startsWith("windows_") || !_keys.handle_native_message(message)) {
        return false;
    }
    // A message taken here reaches no window procedure, so its result is set to 0 for it.
    if (result != nullptr) {
        *result = 0;
    }
    return true;
}

}  // namespace kestrova
