#include "monitor/parts/hand_over.h"

#include <utility>

namespace kestrova {

void HandOver::post_intent(Job intent) {
    std::lock_guard lock(_lock);
    _intents.push_back(std::move(intent));
}

void HandOver::post_job(Job job) {
    std::lock_guard lock(_lock);
    _jobs.push_back(std::move(job));
}

void HandOver::clear() {
    std::lock_guard lock(_lock);
    _intents.clear();
    _jobs.clear();
}

std::optional<SteadyTime> HandOver::next_due() const {
    if (empty()) {
        return std::nullopt;
    }
    return SteadyTime::min();
}

void HandOver::start_due(SteadyTime) {
    run_intents();
    // After the intents: the swap request a click decided leaves in this same turn.
    run_jobs();
}

void HandOver::run_intents() {
    std::vector<Job> intents;
    {
        std::lock_guard lock(_lock);
        intents.swap(_intents);
    }
    for (Job& intent : intents) {
        intent();
    }
}

void HandOver::run_jobs() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(_lock);
        jobs.swap(_jobs);
    }
    for (Job& job : jobs) {
        job();
    }
}

std::size_t HandOver::jobs_waiting() const {
    std::lock_guard lock(_lock);
    return _jobs.size();
}

bool HandOver::empty() const {
    std::lock_guard lock(_lock);
    return _intents.empty() && _jobs.empty();
}

void HandOver::drop_jobs() {
    std::lock_guard lock(_lock);
    _jobs.clear();
}

}  // namespace kestrova
