#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrova {

// A flag that threads can wait on with a time limit; setting it ends every wait at once.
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
    // Waits up to `seconds`; true when the event is set.
    bool wait(double seconds) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _set; });
    }

  private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _set = false;
};

}  // namespace kestrova
