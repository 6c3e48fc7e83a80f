#include "monitor/internet_loop.h"

#include <chrono>
#include <exception>
#include <utility>

namespace kestrova {

InternetLoop::~InternetLoop() {
    stop();
}

void InternetLoop::start() {
    std::lock_guard lock(_lock);
    if (_running) {
        return;
    }
    _stopping = false;
    _running = true;
    _thread = std::thread([this] { _run(); });
}

void InternetLoop::stop() {
    std::thread thread;
    {
        std::lock_guard lock(_lock);
        _stopping = true;
        _running = false;
        _busy -= static_cast<int>(_jobs.size());
        _jobs.clear();
        thread = std::move(_thread);
    }
    _transfers.wakeup();
    if (thread.joinable()) {
        thread.join();
    }
}

void InternetLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(_lock);
        if (!_running) {
            return;
        }
        ++_busy;
        _jobs.push_back(std::move(job));
    }
    _transfers.wakeup();
}

void InternetLoop::request(HttpMethod method, const std::string& url, const HttpOptions& options,
                           TransferLoop::Done done) {
    ++_busy;
    _transfers.start(method, url, options, [this, done = std::move(done)](HttpReply reply) {
        if (!_stopping) {
            done(std::move(reply));
        }
        --_busy;
    });
}

void InternetLoop::_run() {
    // With nothing to do the loop sleeps until a job or an exchange wakes it.
    constexpr std::chrono::milliseconds kLongest{3000};
    while (!_stopping) {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(_lock);
            jobs.swap(_jobs);
        }
        for (auto& job : jobs) {
            // A failing job (a full disk, say) costs that job only.
            if (!_stopping) {
                try {
                    job();
                } catch (const std::exception&) {
                }
            }
            --_busy;
        }
        if (!_stopping) {
            _transfers.run(kLongest);
        }
    }
    // Dropped whatever stage they are at; a look-up still under way finishes on its own (see the
    // exchanges' set-up), so this never waits for the network.
    _busy -= static_cast<int>(_transfers.size());
    _transfers.abort_all();
}

}  // namespace kestrova
