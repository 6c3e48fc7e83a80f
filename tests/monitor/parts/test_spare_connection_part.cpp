// The spare connection on a fake clock: opened only once the client answered and while an action can
// come, opened anew after the client closed it but not more than once a second, closed when no action
// can come, and forgotten with the connection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/parts/spare_connection.h"
#include "part_fakes.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

struct RecordingLines final : SpareConnection::Lines {
    std::vector<std::string> done;
    std::function<void()> ended;
    TransferLoop::SpareId last = 0;

    std::optional<TransferLoop::SpareId> open_spare(std::function<void()> on_end) override {
        ended = std::move(on_end);
        done.push_back("open " + std::to_string(++last));
        return last;
    }
    void close_spare(TransferLoop::SpareId spare) override {
        done.push_back("close " + std::to_string(spare));
    }
    std::vector<std::string> take() { return std::exchange(done, {}); }
};

class SpareConnectionTest : public ::testing::Test {
  protected:
    void turn() { start_if_due(spare, time.now); }

    FakeClock time;
    FakeFacts facts;
    RecordingLines lines;
    bool actions_possible = true;
    SpareConnection spare{lines, facts, [this] { return actions_possible; }};
};

TEST_F(SpareConnectionTest, OpensOnlyOnceTheClientAnsweredAndWhileAnActionCanCome) {
    struct Case {
        const char* name;
        bool connected;
        bool answered;
        bool actions;
        bool opens;
    };
    for (const Case& c : {Case{"before any answer", true, false, true, false},
                          Case{"no action can come", true, true, false, false},
                          Case{"not connected", false, true, true, false},
                          Case{"answered, an action can come", true, true, true, true}}) {
        SCOPED_TRACE(c.name);
        SpareConnection part{lines, facts, [&] { return c.actions; }};
        facts.is_connected = c.connected;
        if (c.answered) {
            part.client_answered();
        }
        start_if_due(part, time.now);
        EXPECT_EQ(part.spare().has_value(), c.opens);
        EXPECT_EQ(lines.take().size(), c.opens ? 1u : 0u);
    }
}

TEST_F(SpareConnectionTest, AClosedSpareIsOpenedAnewAtMostOnceASecond) {
    spare.client_answered();
    turn();
    ASSERT_EQ(lines.take(), std::vector<std::string>{"open 1"});
    time.advance(300ms);
    lines.ended();  // the client closed it soon after
    EXPECT_FALSE(spare.spare());
    EXPECT_EQ(due_in(spare, time.now), 700ms);
    time.advance(700ms);
    turn();
    EXPECT_EQ(lines.take(), std::vector<std::string>{"open 2"});
    time.advance(5s);
    lines.ended();  // closed after a long idle time: opened again at once
    EXPECT_EQ(due_in(spare, time.now), 0ms);
}

TEST_F(SpareConnectionTest, ClosedWhenNoActionCanComeAndForgottenWithTheConnection) {
    spare.client_answered();
    turn();
    lines.take();
    actions_possible = false;  // champion select ended, auto-accept off
    turn();
    EXPECT_EQ(lines.take(), std::vector<std::string>{"close 1"});
    EXPECT_FALSE(spare.spare());
    EXPECT_FALSE(due_in(spare, time.now));

    actions_possible = true;
    turn();
    EXPECT_TRUE(lines.take().empty()) << "within a second of the last open";
    time.advance(1s);
    turn();
    ASSERT_EQ(lines.take(), std::vector<std::string>{"open 2"});
    spare.forget();
    EXPECT_FALSE(spare.spare());
    EXPECT_FALSE(due_in(spare, time.now)) << "a new connection waits for the client's first answer";
    spare.client_answered();
    EXPECT_EQ(due_in(spare, time.now), 0ms);
}

}  // namespace
}  // namespace kestrova::testing
