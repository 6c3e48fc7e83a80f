#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::sim {

// Prints one line per event on standard output, from a thread of its own. Callers post while holding
// the simulator's lock, so posting must never wait for a reader that is slow to drain the pipe.
class EventPrinter {
  public:
    EventPrinter();
    // Prints what is still queued, then stops.
    ~EventPrinter();
    EventPrinter(const EventPrinter&) = delete;
    EventPrinter& operator=(const EventPrinter&) = delete;

    // Queues "client-sim: <text>".
    void post(std::string text);

  private:
    void _run();

    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<std::string> _queue;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace kestrova::sim
