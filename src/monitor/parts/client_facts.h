#pragma once

#include "monitor/monitor_events.h"

namespace kestrova {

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
