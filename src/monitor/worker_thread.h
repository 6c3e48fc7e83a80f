#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "monitor/stop_event.h"

namespace kestrova {

// A thread for one piece of work, which its owner can wait for with a time limit. A thread whose work
// has returned is joined, not let go: as a thread exits, the libraries it used free their state for it
// (the TLS library its random generators, for one), and a process that ended in the meantime would
// find that state neither freed nor held by anyone. A thread still working when its owner stops
// waiting is let go; whatever it uses, it holds a share of itself.
class WorkerThread {
  public:
    // Starts `work`; throws std::system_error when no thread can be had.
    explicit WorkerThread(std::function<void()> work);
    // Joins the thread when its work has returned, else lets it go.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Whether the work has returned.
    bool finished() const { return _finished->is_set(); }
    // Waits up to `limit` for the work to return, then joins the thread, or lets it go while it still
    // works. From the thread itself, neither waits nor lets go: a later call from elsewhere joins it.
    // True when the thread has ended.
    bool end(std::chrono::milliseconds limit);

  private:
    std::shared_ptr<StopEvent> _finished = std::make_shared<StopEvent>();
    std::mutex _mutex;  // over `_thread` and `_joined`, which `end` may change from two threads at once
    std::thread _thread;
    std::thread::id _id;
    bool _joined = false;
};

}  // namespace kestrova
