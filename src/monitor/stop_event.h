#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrova {

// A flag that threads can wait on with a time limit; setting it ends every wait at once. A wake-up ends
// the one wait in progress, or the next one, without setting the flag: for a waiter that has something
// to look at again.
class StopEvent {
  public:
    void set() {
        {
            std::lock_guard lock(_mutex);
            _set = true;
        }
        _changed.notify_all();
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _set = false;
    }
    bool is_set() const {
        std::lock_guard lock(_mutex);
        return _set;
    }
    // Waits up to `seconds`; true when the event is set. Wake-ups do not end this wait.
    bool wait(double seconds) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _set; });
    }

    // Ends the current or the next `wait_or_wake`, once.
    void wake() {
        {
            std::lock_guard lock(_mutex);
            _woken = true;
        }
        _changed.notify_all();
    }
    // Waits up to `seconds` for the event or a wake-up, and uses the wake-up up; true when the event is set.
    bool wait_or_wake(double seconds) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _set || _woken; });
        _woken = false;
        return _set;
    }

  private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _set = false;
    bool _woken = false;
};

}  // namespace kestrova
