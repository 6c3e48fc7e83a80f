#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/transfer_loop.h"
#include "monitor/parts/client_facts.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"

namespace kestrova {

// The client's event stream: a WebSocket on the client's own port that announces each change of the
// session and of the game flow the moment it happens. Reading the session on its rhythm goes on as
// before; the stream only makes the monitor earlier, and a stream that is missing or breaks costs nothing
// but that. A stream that fails is tried again after a wait that doubles up to the longest, and starts
// from the first again only once a stream proved itself.
class EventStream final : public LoopPart {
  public:
    // From a failed or dropped event stream to the next attempt: the first wait, doubled after each
    // failure up to the longest.
    static constexpr std::chrono::milliseconds kRetryFirst{1000};
    static constexpr std::chrono::milliseconds kRetryLongest{30000};
    // A stream that stays open this long counts as working: the wait after its end starts again from the
    // first. So does a stream that carried an event.
    static constexpr std::chrono::milliseconds kProvenAfter{30000};
    // A session event this recent shows the client alive while a session read hung (the read's own
    // time-out).
    static constexpr std::chrono::milliseconds kVouchesFor{5000};

    // The stream's socket, which the monitor opens on the client's connection.
    class Sockets {
      public:
        // Opens the stream; absent when there is no connection to open it on.
        virtual std::optional<TransferLoop::SocketId> open_stream(TransferLoop::SocketHandlers handlers) = 0;
        virtual bool send_text(TransferLoop::SocketId socket, std::string_view text) = 0;

      protected:
        ~Sockets() = default;
    };
    // What the stream tells the others.
    class Listener {
      public:
        // The stream opened: what changed while it was shut has not been announced.
        virtual void stream_opened() = 0;
        // The session changed to `session`, or champion select ended.
        virtual void session_changed(const nlohmann::json& session) = 0;
        virtual void session_ended() = 0;
        // The game flow's phase changed: to the ready check or to another.
        virtual void phase_changed(bool ready_check) = 0;

      protected:
        ~Listener() = default;
    };

    EventStream(Sockets& sockets, Listener& listener, const ClientFacts& facts, MonitorClock clock,
                std::function<void(const std::string&)> log);

    // Once connected and with the names loaded (a session shown before them would show numbers), unless a
    // stream is open or on its way, or the last one failed too recently.
    std::optional<SteadyTime> next_due() const override;
    void start_due(SteadyTime now) override;
    // The socket is gone with the connection's exchanges: the next connection opens one at once.
    void forget() override;

    // See `ClientFacts::stream_vouches`.
    bool vouches(SteadyTime now) const;
    // A stream opens or is open.
    bool under_way() const { return _socket.has_value(); }
    bool open() const { return _open; }
    // The socket's events, as the monitor's transfer loop reports them.
    void on_open();
    void on_message(const std::string& message);
    void on_ended();

  private:
    friend struct MonitorAccess;  // tests: a stream open with no socket behind it

    Sockets& _sockets;
    Listener& _listener;
    const ClientFacts& _facts;
    const MonitorClock _clock;
    const std::function<void(const std::string&)> _log;

    // Its socket while it opens or is open; when it may be tried again after a failure, and the wait after
    // the next failure.
    std::optional<TransferLoop::SocketId> _socket;
    bool _open = false;
    std::optional<SteadyTime> _next_attempt;  // absent: now
    std::chrono::milliseconds _retry = kRetryFirst;
    // When the open stream opened, and when it last carried the session.
    std::optional<SteadyTime> _opened_at;
    std::optional<SteadyTime> _last_session_event;
};

}  // namespace kestrova
