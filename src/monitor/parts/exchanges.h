#pragma once

#include <functional>
#include <string>

#include "lcu/http_session.h"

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

}  // namespace kestrova
