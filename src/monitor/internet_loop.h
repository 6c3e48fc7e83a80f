#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lcu/transfer_loop.h"

namespace kestrova {

// Exchanges with the internet (Data Dragon) and work on the disk (the caches), on a thread of their own,
// so that the client's loop never waits for either: a look-up, a slow handshake or a scanner that holds a
// file costs only this thread's time. Jobs run in the order given.
class InternetLoop {
  public:
    InternetLoop() = default;
    // Stops.
    ~InternetLoop();
    InternetLoop(const InternetLoop&) = delete;
    InternetLoop& operator=(const InternetLoop&) = delete;

    // Starts the thread unless it runs.
    void start();
    // Drops every exchange under way and every job not yet run, and joins the thread. From any thread but
    // this loop's own.
    void stop();

    // Runs `job` on the loop's thread; from any thread. Dropped when the loop is not running.
    void post(std::function<void()> job);
    // Sends `method` to `url` as `options` say; `done` runs on the loop's thread, unless the loop stops
    // first. Only from the loop's thread (a job).
    void request(HttpMethod method, const std::string& url, const HttpOptions& options,
                 TransferLoop::Done done);
    // No job waits or runs and no exchange is under way; from any thread.
    bool idle() const { return _busy == 0; }

  private:
    void _run();

    TransferLoop _transfers;
    std::mutex _lock;  // over `_jobs`, `_running` and `_thread`
    std::vector<std::function<void()>> _jobs;
    bool _running = false;
    std::atomic<bool> _stopping{false};
    // Jobs posted and not yet done, and exchanges under way.
    std::atomic<int> _busy{0};
    std::thread _thread;
};

}  // namespace kestrova
