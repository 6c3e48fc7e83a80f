#include "monitor/worker_thread.h"

#include <utility>

namespace kestrova {

WorkerThread::WorkerThread(std::function<void()> work)
    : _thread([work = std::move(work), finished = _finished] {
          work();
          finished->set();
      }),
      _id(_thread.get_id()) {}

WorkerThread::~WorkerThread() {
    if (!_thread.joinable()) {
        return;
    }
    // The last share of the owner may go with the work, on the thread itself: that one cannot join.
    if (_id != std::this_thread::get_id() && finished()) {
        _thread.join();
    } else {
        _thread.detach();
    }
}

bool WorkerThread::end(std::chrono::milliseconds limit) {
    if (_id == std::this_thread::get_id()) {
        return false;
    }
    const bool returned = _finished->wait(std::chrono::duration<double>(limit).count());
    std::lock_guard lock(_mutex);
    if (_thread.joinable()) {
        if (returned) {
            _thread.join();
            _joined = true;
        } else {
            _thread.detach();
        }
    }
    return _joined;
}

}  // namespace kestrova
