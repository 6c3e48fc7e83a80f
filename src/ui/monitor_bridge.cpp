#include "ui/monitor_bridge.h"

#include <exception>
#include <optional>
#include <type_traits>

#include "ui/event_queue.h"

namespace kestrova {

MonitorBridge::MonitorBridge(QObject* parent) : QObject(parent), _queue(std::make_shared<EventQueue>()) {
    // A queued call, which Qt drops if the bridge is gone by then. It names the method rather than
    // carrying a functor: a functor written on the monitor's thread and read on the window's is ordered
    // only by Qt's event queue, whose lock ThreadSanitizer does not see in an uninstrumented Qt.
    _queue->set_wake([this] { QMetaObject::invokeMethod(this, "_drain", Qt::QueuedConnection); });
}

MonitorBridge::~MonitorBridge() {
    _queue->set_wake({});
}

MonitorSink MonitorBridge::sink() const {
    return [queue = _queue](MonitorEvent event) { queue->put(std::move(event)); };
}

void MonitorBridge::_drain() {
    _queue->begin_drain();
    std::optional<StateSnapshot> newest;
    const auto guarded = [this](auto&& deliver) {
        try {
            deliver();
        } catch (const std::exception& error) {
            emit handler_failed(QString::fromUtf8(error.what()));
        } catch (...) {
            emit handler_failed(QStringLiteral("未知错误"));
        }
    };
    while (std::optional<MonitorEvent> event = _queue->take()) {
        if (auto* update = std::get_if<StateUpdated>(&*event)) {
            newest = std::move(update->snapshot);
            continue;
        }
        guarded([&] { _deliver(*event); });
    }
    if (newest) {
        guarded([&] { emit state_updated(*newest); });
    }
}

void MonitorBridge::_deliver(const MonitorEvent& event) {
    std::visit(
        [this](const auto& value) {
            using Event = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Event, EnteredChampSelect>) {
                emit entered_champ_select();
            } else if constexpr (std::is_same_v<Event, LeftChampSelect>) {
                emit left_champ_select();
            } else if constexpr (std::is_same_v<Event, SwapStateChanged>) {
                emit swap_state_changed(value.state);
            } else if constexpr (std::is_same_v<Event, LogLine>) {
                emit log_line(value);
            } else if constexpr (std::is_same_v<Event, ConnectionChanged>) {
                emit connection_changed(value.status);
            } else if constexpr (std::is_same_v<Event, PortraitArrived>) {
                emit portrait_arrived(value.portrait);
            } else {
                static_assert(std::is_same_v<Event, StateUpdated>);  // gathered by the drain
            }
        },
        event);
}

}  // namespace kestrova
