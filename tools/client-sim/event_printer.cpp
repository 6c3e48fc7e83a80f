/*
 * Passes lines from any thread to a single printing thread through a locked queue, in the order
 * they were posted.
 */
#include "event_printer.h"

#include <cstdio>

namespace kestrova::sim {

// `_thread` is declared last, so the lock, condition and queue exist before `_run` uses them.
EventPrinter::EventPrinter() : _thread([this] { _run(); }) {}

EventPrinter::~EventPrinter() {
    {
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void EventPrinter::post(std::string text) {
    {
        std::lock_guard lock(_lock);
        _queue.push_back("client-sim: " + std::move(text) + "\n");
    }
    _wake.notify_one();
}

void EventPrinter::_run() {
    std::unique_lock lock(_lock);
    while (true) {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        // Testing the queue rather than `_stopping` lets the remaining lines drain first.
        if (_queue.empty()) {
            return;  // stopping, and everything is printed
        }
        const std::string line = std::move(_queue.front());
        _queue.pop_front();
        // Unlocked while writing, so a blocked output never holds up `post`.
        lock.unlock();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);  // a person or a test reads the lines as they come
        lock.lock();
    }
}

}  // namespace kestrova::sim
