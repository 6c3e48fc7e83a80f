// The fine timer tick is wanted only in the last second before a waiting swap is due, and the loop wakes
// a second before to take it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "monitor/fine_timing.h"

namespace kestrova {
namespace {

using std::chrono::milliseconds;

TEST(FineTiming, OnlyTheLastSecondBeforeTheDeadlineWantsTheFineTick) {
    const SteadyTime now{std::chrono::hours(1)};
    struct Case {
        const char* what;
        std::optional<milliseconds> deadline;  // from now; absent: no swap waits
        bool fine;
        std::optional<milliseconds> wake;  // from now
    };
    const Case cases[] = {
        {"no swap waits", std::nullopt, false, std::nullopt},
        {"the whole cooldown ahead", milliseconds(5000), false, milliseconds(4000)},
        {"a little over a second", milliseconds(1001), false, milliseconds(1)},
        {"exactly a second", milliseconds(1000), true, std::nullopt},
        {"within the second", milliseconds(999), true, std::nullopt},
        {"about to be due", milliseconds(3), true, std::nullopt},
        {"due now", milliseconds(0), true, std::nullopt},
        {"overdue", milliseconds(-40), true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SteadyTime> deadline =
            c.deadline ? std::optional<SteadyTime>(now + *c.deadline) : std::nullopt;
        EXPECT_EQ(wants_fine_timer(deadline, now), c.fine) << c.what;
        const std::optional<SteadyTime> wake = fine_timer_wake(deadline, now);
        EXPECT_EQ(wake, c.wake ? std::optional<SteadyTime>(now + *c.wake) : std::nullopt) << c.what;
    }
}

}  // namespace
}  // namespace kestrova
