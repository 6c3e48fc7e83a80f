#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "monitor/parts/client_facts.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"

namespace kestrova {

// The ready-check auto-accept: a look at the ready check on a rhythm of its own while the switch is on,
// connected and outside champion select, so that a slow session read never holds it back; one accept per
// ready check, and none for a ready check the player answered themselves.
class ReadyCheck final : public LoopPart {
  public:
    // From one look at the ready check to the next.
    static constexpr std::chrono::milliseconds kInterval{1000};

    ReadyCheck(Exchanges& out, const ClientFacts& facts, MonitorClock clock,
               std::function<void(const std::string&)> log);

    std::optional<SteadyTime> next_due() const override;
    // Looks at the ready check, and accepts it when it waits for an answer.
    void start_due(SteadyTime now) override;
    void forget() override;

    // The auto-accept switch.
    void set_enabled(bool enabled);
    // The event stream told of the game flow's phase: a ready check is looked at at once (or again, once
    // the look under way ends); any other phase lets the next ready check be accepted again.
    void phase_changed(bool ready_check);

    bool enabled() const { return _enabled; }
    bool accepted() const { return _accepted; }

  private:
    void _on_look(const HttpReply& reply);
    void _on_accept(const HttpReply& reply);
    // When the ready check is looked at next, after a look that accepted nothing.
    void _looked_at();

    Exchanges& _out;
    const ClientFacts& _facts;
    const MonitorClock _clock;
    const std::function<void(const std::string&)> _log;

    bool _enabled = false;
    std::optional<SteadyTime> _next_look;  // absent: now
    bool _under_way = false;
    // This ready check was accepted, by the monitor or by the player: nothing more is sent for it.
    bool _accepted = false;
    // The client announced a ready check while a look was under way.
    bool _announced = false;
};

}  // namespace kestrova
