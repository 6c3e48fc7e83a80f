#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "monitor/parts/client_facts.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"

namespace kestrova {

// The session read on its rhythm, and the search for the client that comes before it: when the next read
// is due, the read anew after the event stream (re)opens, and what a failing read says about the
// connection.
class SessionReads final : public LoopPart {
  public:
    // Consecutive transport failures of the session read at which the connection is made anew.
    static constexpr int kFailThreshold = 5;
    // From a session read's answer to the next read: in champion select, outside it, after a transport
    // failure, and after the connection was dropped; and from a failed search for the client to the next.
    static constexpr std::chrono::milliseconds kChampSelectInterval{200};
    static constexpr std::chrono::milliseconds kIdleInterval{1000};
    static constexpr std::chrono::milliseconds kFailureInterval{1000};
    static constexpr std::chrono::milliseconds kReconnectInterval{200};
    static constexpr std::chrono::milliseconds kSearchInterval{3000};

    // What a read needs of the monitor before it leaves and what it tells it after.
    class Host {
      public:
        enum class Gate {
            kNoClient,  // no client was found (the monitor has said so): look again later
            kHeld,      // found anew, and the read waits for the names
            kRead,      // connected: the read leaves
        };
        // Finds the client when not connected.
        virtual Gate find_client() = 0;
        // A read found `session`.
        virtual void session_read(const nlohmann::json& session) = 0;
        // A read found no session.
        virtual void session_gone() = 0;
        // The client stopped answering, or refused the token: `line` is logged and the connection made anew.
        virtual void connection_lost(const std::string& line) = 0;

      protected:
        ~Host() = default;
    };

    SessionReads(Exchanges& out, Host& host, const ClientFacts& facts, MonitorClock clock);

    std::optional<SteadyTime> next_due() const override;
    // Looks for the client when not connected, and sends the read.
    void start_due(SteadyTime now) override;
    void forget() override;

    // The event stream opened: what changed while it was shut is read now, off the rhythm.
    void resync() { _resync_wanted = true; }
    // The stream carried a session (`paced`: applied at `now`, so champion select's pace holds from now
    // on) or its end. A read sent before it may show an older session, so that read's is not applied.
    void session_event(std::optional<SteadyTime> paced);
    // Champion select ended: a read that found no session is not passed over any more.
    void champ_select_left() { _sessionless_read_excused = false; }
    // The names came: the read they held back goes now.
    void read_at(SteadyTime when) { _next_read = when; }

    // When the session is read next (or the client looked for); absent: at the next turn.
    std::optional<SteadyTime> next_read() const { return _next_read; }
    int fail_count() const { return _fail_count; }

  private:
    void _on_answer(const HttpReply& reply, std::uint64_t events_before);

    Exchanges& _out;
    Host& _host;
    const ClientFacts& _facts;
    const MonitorClock _clock;

    std::optional<SteadyTime> _next_read;  // absent: now
    bool _under_way = false;
    int _fail_count = 0;
    // A session read is wanted at once, off the rhythm: the stream has just opened.
    bool _resync_wanted = false;
    // A read found no session while the stream vouched for one, and was passed over: the next such read
    // counts.
    bool _sessionless_read_excused = false;
    // Session events applied so far.
    std::uint64_t _session_events = 0;
};

}  // namespace kestrova
