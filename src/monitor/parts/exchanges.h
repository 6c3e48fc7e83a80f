#pragma once

#include <functional>
#include <string>

#include "lcu/http_session.h"
#include "monitor/monitor_events.h"

namespace kestrova {

// The requests a part may make, which the monitor carries out: a part does no I/O of its own, so that a
// test can hand it a recording fake and a fake clock. Every answer comes on the loop's thread, and none
// comes once the connection it was asked on is dropped or a stop is asked.
class Exchanges {
  public:
    using Answer = std::function<void(const HttpReply&)>;

    // A request to the client at `endpoint` (a path); without a connection `done` runs at once with
    // status 0.
    virtual void get(const std::string& endpoint, Answer done) = 0;
    virtual void post(const std::string& endpoint, Answer done) = 0;
    // A GET of `url` from Data Dragon, on the internet loop.
    virtual void fetch_online(const std::string& url, Answer done) = 0;
    // Runs `work` on the internet loop, so that the client's loop never waits on the disk; the job it
    // hands back (when not empty) runs on the loop's thread unless the connection was dropped first.
    virtual void off_loop(std::function<std::function<void()>()> work) = 0;

  protected:
    ~Exchanges() = default;
};

// What the parts read of one another and of the monitor's view of the client.
class ClientFacts {
  public:
    // The client was found and answers; false while it is being looked for.
    virtual bool connected() const = 0;
    virtual bool in_champ_select() const = 0;
    // The connection's names are still loading: the session is not read before them.
    virtual bool names_loading() const = 0;
    // The open event stream carried the session lately, so a read that fails or finds nothing is the
    // read's trouble and not the client's.
    virtual bool stream_vouches(SteadyTime now) const = 0;

  protected:
    ~ClientFacts() = default;
};

}  // namespace kestrova
