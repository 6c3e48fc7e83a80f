// The loop's pass over the parts, with the swap driver and the session reads themselves: a swap that
// comes due before the next read wakes the loop in time and leaves alone.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "monitor/parts/session_reads.h"
#include "monitor/parts/swap_driver.h"
#include "part_fakes.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t A = 10, B = 20, X = 99;

struct RecordingOutlet final : SwapDriver::Outlet {
    std::vector<std::string> told;
    std::vector<std::function<void()>> jobs;

    void swap_state_changed(SwapState state) override { told.emplace_back(to_string(state)); }
    void swap_log(const std::string&) override { told.push_back("line"); }
    void later(std::function<void()> job) override { jobs.push_back(std::move(job)); }
    void swap_view_changed() override { told.push_back("view"); }
    void run_jobs() {
        for (auto& job : std::exchange(jobs, {})) {
            job();
        }
    }
};

struct ConnectedHost final : SessionReads::Host {
    Gate find_client() override { return Gate::kRead; }
    void session_read(const nlohmann::json&) override {}
    void session_gone() override {}
    void connection_lost(const std::string&) override {}
};

TEST(LoopParts, ASwapDueBeforeTheNextReadWakesTheLoopAndLeavesAlone) {
    FakeClock time;
    RecordingExchanges out;
    RecordingOutlet outlet;
    FakeFacts facts;
    facts.is_in_champ_select = true;
    ConnectedHost host;
    SwapDriver swaps(out, outlet, time.clock());
    SessionReads reads(out, host, facts, time.clock());
    const std::array<LoopPart*, 2> parts{&swaps, &reads};
    const auto pass = [&] {
        for (LoopPart* part : parts) {
            start_if_due(*part, time.now);
        }
        outlet.run_jobs();
    };

    // A swap to A, accepted and seen: the cooldown runs from here.
    SwapMachine& machine = swaps.machine();
    machine.enter(time.now);
    machine.session_seen({A, B}, X, time.now);
    ASSERT_TRUE(machine.click({A, "A"}, time.now));
    swaps.report();
    outlet.run_jobs();
    ASSERT_EQ(out.take_sent(), std::vector<std::string>{"POST /lol-champ-select/v1/session/bench/swap/10"});
    out.answer(204);
    machine.session_seen({B, X}, A, time.now);
    swaps.report();
    const SteadyTime cooldown_ends = time.now + SwapMachine::kCooldown;

    // B is asked for late in the cooldown, just as a read fails: the read is a second away.
    time.now = cooldown_ends - 500ms;
    pass();  // the SWAPPED display has ended, and the read leaves
    ASSERT_EQ(out.take_sent(), std::vector<std::string>{"GET /lol-champ-select/v1/session"});
    out.answer(0);
    ASSERT_TRUE(machine.click({B, "B"}, time.now));
    swaps.report();
    ASSERT_EQ(machine.state(), SwapState::kPending);
    ASSERT_EQ(reads.next_due(), time.now + SessionReads::kFailureInterval);

    EXPECT_EQ(earliest_due(parts), cooldown_ends);
    time.now = cooldown_ends;
    outlet.told.clear();
    pass();
    EXPECT_EQ(out.take_sent(), std::vector<std::string>{"POST /lol-champ-select/v1/session/bench/swap/20"});
    EXPECT_EQ(outlet.told.front(), "SWAPPING");
    EXPECT_EQ(outlet.told.back(), "view") << "the window did not hear of the attempt";
    EXPECT_EQ(earliest_due(parts), time.now + 500ms) << "the read's own time was lost";
}

}  // namespace
}  // namespace kestrova::testing
