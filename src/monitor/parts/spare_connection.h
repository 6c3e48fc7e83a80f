#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "lcu/transfer_loop.h"
#include "monitor/parts/client_facts.h"
#include "monitor/parts/loop_part.h"

namespace kestrova {

// A second connection to the client, kept open and idle while a swap or an accept can come (in champion
// select, and while auto-accept is on), so that one never waits for a handshake when a session read
// holds the kept-alive connection. Opened once the client has answered on this connection, opened anew
// when the client closes it (at most once a second), closed when no action can come: an idle program
// opens no connections.
class SpareConnection final : public LoopPart {
  public:
    // From opening one spare to opening the next.
    static constexpr std::chrono::milliseconds kReopenAfter{1000};

    // The spare's connection, which the monitor opens on the client's address.
    class Lines {
      public:
        // Opens a spare; `ended` comes when it closed by itself. Absent without a connection.
        virtual std::optional<TransferLoop::SpareId> open_spare(std::function<void()> ended) = 0;
        virtual void close_spare(TransferLoop::SpareId spare) = 0;

      protected:
        ~Lines() = default;
    };

    // `actions_possible` tells whether a swap or an accept can come now.
    SpareConnection(Lines& lines, const ClientFacts& facts, std::function<bool()> actions_possible);

    // Due when a spare is wanted and missing, or held and no longer wanted.
    std::optional<SteadyTime> next_due() const override;
    void start_due(SteadyTime now) override;
    // The spare went with the connection's exchanges; the next connection opens one once it answered.
    void forget() override;

    // The client answered a request on this connection.
    void client_answered() { _answered = true; }
    // The spare, when one is open or opening.
    std::optional<TransferLoop::SpareId> spare() const { return _spare; }

  private:
    bool _wanted() const;

    Lines& _lines;
    const ClientFacts& _facts;
    const std::function<bool()> _actions_possible;

    bool _answered = false;
    std::optional<TransferLoop::SpareId> _spare;
    std::optional<SteadyTime> _opened_at;
};

}  // namespace kestrova
