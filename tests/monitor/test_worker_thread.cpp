// A worker thread's end: joined once its work has returned, let go while it still works, and never
// waited for by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "monitor/stop_event.h"
#include "monitor/worker_thread.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThread, WorkStillGoingWhenTheWaitRunsOutIsLetGoAndEndsOnItsOwn) {
    auto release = std::make_shared<StopEvent>();
    auto done = std::make_shared<StopEvent>();
    auto worker = std::make_unique<WorkerThread>([release, done] {
        release->wait(60.0);
        done->set();
    });
    EXPECT_FALSE(worker->end(10ms));
    EXPECT_FALSE(worker->finished());
    worker.reset();  // the owner goes; the work holds what it uses
    release->set();
    EXPECT_TRUE(done->wait(60.0));
}

TEST(WorkerThread, EndFromTheThreadItselfReturnsAtOnceAndALaterEndJoinsIt) {
    auto started = std::make_shared<StopEvent>();
    std::shared_ptr<WorkerThread> worker;
    bool ended_itself = true;
    std::chrono::steady_clock::duration took{};
    worker = std::make_shared<WorkerThread>([&] {
        started->wait(60.0);
        const auto begin = std::chrono::steady_clock::now();
        ended_itself = worker->end(60s);
        took = std::chrono::steady_clock::now() - begin;
    });
    started->set();
    EXPECT_TRUE(worker->end(60s));
    EXPECT_FALSE(ended_itself);
    EXPECT_LT(took, 30s) << "it waited for itself";
    EXPECT_TRUE(worker->end(0ms)) << "still ended, asked again";
}

}  // namespace
}  // namespace kestrova::testing
