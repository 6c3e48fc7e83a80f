#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrova::sim {

// Calls a function every `period` on a thread of its own until destroyed: the simulator's clock.
class Ticker {
  public:
    Ticker(std::chrono::milliseconds period, std::function<void()> tick)
        : _period(period), _tick(std::move(tick)), _thread([this] { _run(); }) {}
    ~Ticker() {
        {
            std::lock_guard lock(_lock);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

  private:
    void _run() {
        std::unique_lock lock(_lock);
        while (!_wake.wait_for(lock, _period, [this] { return _stopping; })) {
            lock.unlock();
            _tick();
            lock.lock();
        }
    }

    const std::chrono::milliseconds _period;
    const std::function<void()> _tick;
    std::mutex _lock;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;  // last, so that it starts after the fields it reads
};

}  // namespace kestrova::sim
