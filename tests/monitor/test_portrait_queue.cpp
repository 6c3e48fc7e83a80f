// Which champions' pictures are fetched, in which order, and how many at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "monitor/portrait_queue.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;

// Takes every champion `next` gives now.
std::vector<std::int64_t> take(PortraitQueue& queue) {
    std::vector<std::int64_t> taken;
    while (const auto champion = queue.next()) {
        taken.push_back(*champion);
    }
    return taken;
}

TEST(PortraitQueue, TheBenchInItsOrderThenThePlayersOwnTwoAtATime) {
    PortraitQueue queue;
    EXPECT_FALSE(queue.due());
    queue.want({10, 20, 30}, 99);
    EXPECT_TRUE(queue.due());
    EXPECT_THAT(take(queue), ElementsAre(10, 20));
    EXPECT_FALSE(queue.due()) << "two are under way";
    queue.done(20);
    EXPECT_THAT(take(queue), ElementsAre(30));
    queue.done(10);
    queue.done(30);
    EXPECT_THAT(take(queue), ElementsAre(99));
}

TEST(PortraitQueue, EachChampionOnceARunWhatWasWantedChangesAndDroppedFetchesComeAgain) {
    PortraitQueue queue;
    queue.want({10, 20}, 0);
    EXPECT_THAT(take(queue), ElementsAre(10, 20));
    queue.done(10);
    queue.want({40, 10, 20}, 20);  // 10 was fetched, 20 is under way; the player's own counts once
    EXPECT_THAT(take(queue), ElementsAre(40));
    queue.drop_under_way();  // 20 and 40 were dropped with the connection
    EXPECT_THAT(take(queue), ElementsAre(40, 20));
    queue.done(40);
    queue.done(20);
    queue.want({10, 20, 40}, 0);
    EXPECT_FALSE(queue.due()) << "each was fetched once this run";
    queue.want({}, 0);
    EXPECT_FALSE(queue.due());
}

}  // namespace
}  // namespace kestrova
