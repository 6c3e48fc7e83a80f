#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "monitor/parts/loop_part.h"

namespace kestrova {

// What other threads hand to the loop's thread: the player's intents, and jobs (what the internet loop
// found, a swap request decided in this turn). The loop takes them up at its next turn, the intents first
// and each in the order given. They are not about the connection: a lost connection keeps them.
class HandOver final : public LoopPart {
  public:
    using Job = std::function<void()>;

    // From any thread; the caller wakes the loop.
    void post_intent(Job intent);
    void post_job(Job job);
    // Drops everything not yet taken up (the loop ends).
    void clear();

    std::optional<SteadyTime> next_due() const override;
    // Runs the intents handed over so far, then the jobs.
    void start_due(SteadyTime now) override;
    void forget() override {}

    // Runs the intents handed over so far; then the jobs. For `start_due` and for tests that step the
    // loop by hand.
    void run_intents();
    void run_jobs();
    std::size_t jobs_waiting() const;
    bool empty() const;
    void drop_jobs();

  private:
    mutable std::mutex _lock;
    std::vector<Job> _intents;
    std::vector<Job> _jobs;
};

}  // namespace kestrova
