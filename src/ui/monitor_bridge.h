#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "monitor/monitor_events.h"

namespace kestrova {

class EventQueue;

// Brings the monitor's events onto the window's thread: the monitor's sink only queues each event and
// wakes this thread, which drains the queue and emits one typed signal per event, in order. However many
// updates a drain finds, `state_updated` comes once, with the newest snapshot, after every other event.
// Otherwise the window's thread sleeps.
class MonitorBridge : public QObject {
    Q_OBJECT

  public:
    explicit MonitorBridge(QObject* parent = nullptr);
    // The sink keeps the queue, not the bridge; the queue forgets how to wake the bridge.
    ~MonitorBridge() override;

    // For the monitor's constructor: callable from any thread, also after the bridge is gone.
    MonitorSink sink() const;

  signals:
    void entered_champ_select();
    void left_champ_select();
    void swap_state_changed(SwapState state);
    void log_line(const LogLine& line);
    void connection_changed(ConnectionStatus status);
    void portrait_arrived(const Portrait& portrait);
    void state_updated(const StateSnapshot& snapshot);
    // A handler of one event threw: the drain went on with the next.
    void handler_failed(const QString& what);

  private:
    // Invoked by name from the monitor's thread: the queued call then carries no data of ours across
    // threads, only Qt's own, which Qt hands over under its own lock.
    Q_INVOKABLE void _drain();
    void _deliver(const MonitorEvent& event);

    std::shared_ptr<EventQueue> _queue;
};

}  // namespace kestrova
