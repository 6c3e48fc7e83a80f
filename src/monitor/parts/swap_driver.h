#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "monitor/champion_entry.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"
#include "monitor/swap_machine.h"

namespace kestrova {

// The swap machine's side of the loop: it lets the machine act on its deadlines, reports what the machine
// decided in the order decided, sends its swap requests and hands it their answers.
class SwapDriver final : public LoopPart {
  public:
    // Where the machine's reports go.
    class Outlet {
      public:
        virtual void swap_state_changed(SwapState state) = 0;
        virtual void swap_log(const std::string& line) = 0;
        // Runs `job` at the loop's next pass over what is due (still in this turn when it is under way):
        // a swap request leaves after the line that announces it and after the state it belongs to is out.
        virtual void later(std::function<void()> job) = 0;
        // What the window shows changed (the bench's marks change with the state).
        virtual void swap_view_changed() = 0;

      protected:
        ~Outlet() = default;
    };

    SwapDriver(Exchanges& out, Outlet& outlet, MonitorClock clock);

    // The machine's next deadline.
    std::optional<SteadyTime> next_due() const override { return _machine.next_deadline(); }
    // Lets the machine act on the deadline that has come.
    void start_due(SteadyTime now) override;
    // The machine follows champion select, not the connection: champion select's end resets it.
    void forget() override {}

    SwapMachine& machine() { return _machine; }
    const SwapMachine& machine() const { return _machine; }
    // Reports what the machine decided since the last report; true when it decided anything.
    bool report();

  private:
    void _send(const ChampionEntry& champion, std::uint64_t epoch);
    void _on_answer(std::uint64_t epoch, const HttpReply& reply);

    Exchanges& _out;
    Outlet& _outlet;
    const MonitorClock _clock;
    SwapMachine _machine;
};

}  // namespace kestrova
