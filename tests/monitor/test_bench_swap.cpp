// The bench swap state machine, replayed on an injected clock: every time below is a reading of the
// monitor's clock, every tick is one poll's call, and every answer is a real request the test releases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <system_error>
#include <thread>

#include "case_name.h"
#include "comma_locale.h"
#include "no_processes.h"
#include "swap_fixture.h"

namespace kestrova::testing {
namespace {

using ::testing::ElementsAre;
using M = ChampSelectMonitor;

// Bench indexes 0 to 3 stand for A to D, so a request for index 2 asks for C, which the log calls
// 英雄#30.
class BenchSwap : public SwapFixture {
  protected:
    // The first timeline: C swapped in at 0.25; afterwards the bench is A, B, X, D and the user holds C.
    void confirm_c_at_025() {
        // The cooldown runs five seconds from the confirmation at 0.25, so tests that start here
        // meet its end at 5.25. The events are emptied last, which leaves the caller with its own
        // reports only.
        ASSERT_TRUE(request_at(0.10, 2));
        answer_at(0.15, 204);
        show({A, B, X, D}, C);
        tick_at(0.25);
        ASSERT_EQ(state(), M::STATE_SWAPPED);
        take_events();
    }
    // How long the loop waits after a poll that began at `poll_started`, asked now.
    double wait_after_poll(double poll_started) {
        return MonitorAccess::seconds_to_next_poll(*monitor, poll_started, M::POLL_INTERVAL);
    }
};

// An attempt has three seconds from its start, 0.10 + 3 = 3.10, until an accepted answer replaces
// that with two seconds from the answer, 0.15 + 2 = 2.15. Here the answer brings the deadline
// forward.
TEST_F(BenchSwap, SwapConfirmedAtTheFirstPoll) {
    // The epoch numbers the attempts: starting one raises it by one.
    const auto epoch = MonitorAccess::swap_epoch(*monitor);
    EXPECT_TRUE(request_at(0.10, 2));
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_EQ(MonitorAccess::swap_epoch(*monitor), epoch + 1);
    EXPECT_DOUBLE_EQ(MonitorAccess::swap_started_at(*monitor), 0.10);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 3.10);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPING", "log 交换中: 英雄#30..."));

    // A 204 says only that the client took the request. The state stays SWAPPING and nothing is
    // reported until a session shows C as the user's own.
    answer_at(0.15, 204);
    EXPECT_TRUE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 2.15);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(client.count("POST", "/lol-champ-select/v1/session/bench/swap/30"), 1);

    show({A, B, X, D}, C);
    tick_at(0.25);
    EXPECT_EQ(state(), M::STATE_SWAPPED);
    EXPECT_DOUBLE_EQ(MonitorAccess::last_swap_time(*monitor), 0.25);
    EXPECT_DOUBLE_EQ(MonitorAccess::swapped_at(*monitor), 0.25);
    EXPECT_FALSE(MonitorAccess::pending_target(*monitor));
    EXPECT_EQ(MonitorAccess::display_target(*monitor), (ChampionEntry{C, name_of(C)}));
    // The mark of an accepted answer belongs to one attempt and is cleared when that attempt ends.
    EXPECT_FALSE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPED", "log 已交换: 英雄#30"));

    for (const double t : {0.50, 0.75, 1.00}) {
        tick_at(t);
        EXPECT_EQ(state(), M::STATE_SWAPPED) << t;
    }
    tick_at(1.25);  // exactly 1.0 s in SWAPPED
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_FALSE(MonitorAccess::display_target(*monitor));
    EXPECT_THAT(take_events(), ElementsAre("state READY"));

    // The cooldown counts from the confirmed swap and not from the return to READY: 0.25 + 5 -
    // 1.25 = 4.0. Its end is inclusive, so 5.25 is over and 5.2499 is not.
    EXPECT_DOUBLE_EQ(MonitorAccess::cooldown_remaining(*monitor), 4.0);
    at(5.2499);
    EXPECT_FALSE(MonitorAccess::cooldown_over(*monitor));
    at(5.25);
    EXPECT_TRUE(MonitorAccess::cooldown_over(*monitor));
    EXPECT_DOUBLE_EQ(MonitorAccess::cooldown_remaining(*monitor), 0.0);
}

// Whatever the desktop's locale, the log writes seconds with a full stop.
TEST_F(BenchSwap, CooldownLineWritesSecondsWithAFullStopUnderACommaLocale) {
    const CommaLocale comma;
    // Without a comma locale in force the test would pass without proving anything, so it fails
    // here instead. The expected 3.2 is 5.25 - 2.05.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma here (scripts/setup makes de_DE.UTF-8)";
    confirm_c_at_025();
    tick_at(1.25);
    take_events();
    EXPECT_TRUE(request_at(2.05, 0));
    EXPECT_THAT(take_events(), ElementsAre("state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.2s)"));
}

TEST_F(BenchSwap, RequestDuringTheCooldownStartsWhenItEnds) {
    confirm_c_at_025();
    tick_at(1.25);
    take_events();

    EXPECT_TRUE(request_at(2.05, 0));
    EXPECT_EQ(state(), M::STATE_PENDING);
    // Zero means that no retry delay applies; the cooldown alone holds this request back.
    EXPECT_DOUBLE_EQ(MonitorAccess::retry_after(*monitor), 0.0);
    EXPECT_THAT(take_events(), ElementsAre("state PENDING", "log 冷却中，已登记: 英雄#10 (剩 3.2s)"));
    EXPECT_TRUE(workers.empty());

    for (double t = 2.25; t < 5.24; t += 0.25) {
        tick_at(t);
        EXPECT_EQ(state(), M::STATE_PENDING) << t;
    }
    // The poll loop's next poll comes when the cooldown ends, not at the next regular time.
    EXPECT_NEAR(wait_after_poll(5.00), 0.2, 1e-9);  // 0.25 s away: the regular wait is sooner
    // The wait is the shorter of the regular one and the time left to the due moment: at 5.10 the
    // cooldown has 5.25 - 5.10 = 0.15 s to go, less than the regular 0.2.
    at(5.10);
    EXPECT_NEAR(wait_after_poll(5.10), 0.15, 1e-9);
    // What matters is whether the due time 5.25 came after the poll began. A poll from 5.20 may
    // have looked too early, so another must follow at once; a poll from 5.25 already had its
    // chance.
    at(5.30);
    EXPECT_LE(wait_after_poll(5.20), 0.0) << "it fell due during the poll that began at 5.20: poll now";
    EXPECT_NEAR(wait_after_poll(5.25), 0.2, 1e-9) << "the poll that began at 5.25 took it";
    tick_at(5.25);  // exactly 5.0 s after the swap
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_DOUBLE_EQ(MonitorAccess::swap_started_at(*monitor), 5.25);
    // The three seconds count from the real start at 5.25, not from the click at 2.05.
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 8.25);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPING", "log 交换中: 英雄#10..."));
    EXPECT_EQ(workers.size(), 1u);
}

// After an accepted answer, a target gone from the bench but not yet shown as the user's may still
// be on its way. The attempt is therefore given more time instead of being called lost, up to
// eight seconds from its start.
TEST_F(BenchSwap, AcceptedRequestWhoseTargetLeavesTheBenchIsExtendedUntilEightSeconds) {
    request_at(0.10, 2);
    answer_at(0.20, 204);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 2.20);
    show({A, B, D}, X);
    take_events();
    for (double t = 0.25; t < 2.21; t += 0.25) {
        tick_at(t);
        EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 2.20) << t;
    }
    // The extension adds two seconds to the time of the tick, not to the old deadline: 2.25 + 2 =
    // 4.25, where 2.20 + 2 would give 4.20.
    tick_at(2.25);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 4.25);
    tick_at(4.25);  // the deadline reached exactly counts as passed
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 6.25);
    tick_at(6.25);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 8.25);
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_TRUE(take_events().empty());
    // The start was 0.10, so 8.15 s have passed and the limit is exceeded. The attempt is dropped
    // for good: READY, with no target left to retry.
    tick_at(8.25);
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_FALSE(MonitorAccess::pending_target(*monitor));
    EXPECT_FALSE(MonitorAccess::display_target(*monitor));
    EXPECT_THAT(take_events(), ElementsAre("state READY", "log 交换验证超时: 英雄#30，已取消"));
}

// Starting at 1.0 puts the last deadline exactly on the limit. Six seconds after the start still
// extends, eight cancels, so the limit itself counts as too late.
TEST_F(BenchSwap, ExactlyEightSecondsSinceTheStartCancels) {
    request_at(1.0, 2);
    answer_at(1.0, 204);  // deadline 3.0
    show({A, B, D}, X);
    tick_at(3.0);  // 2.0 s since the start: extended to 5.0
    tick_at(5.0);  // 4.0 s: 7.0
    tick_at(7.0);  // 6.0 s: 9.0
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 9.0);
    tick_at(9.0);  // exactly 8.0 s
    EXPECT_EQ(state(), M::STATE_READY);
}

// No answer arrives in this attempt's window, and C stays on the bench. Running out of time
// therefore keeps the target and plans a retry, unlike a target that disappears.
TEST_F(BenchSwap, SlowRequestOvertakenByTheThreeSecondWindow) {
    request_at(0.10, 2);
    const auto epoch = MonitorAccess::swap_epoch(*monitor);
    for (double t = 0.25; t < 3.01; t += 0.25) {
        tick_at(t);
    }
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_NEAR(wait_after_poll(3.00), 0.10, 1e-9);  // the next poll comes at the deadline, 3.10
    take_events();
    tick_at(3.25);
    EXPECT_EQ(state(), M::STATE_PENDING);
    // The half second counts from the tick that noticed the timeout, 3.25 + 0.5 = 3.75, not from
    // the deadline 3.10.
    EXPECT_DOUBLE_EQ(MonitorAccess::retry_after(*monitor), 3.75);
    EXPECT_THAT(take_events(), ElementsAre("state PENDING", "log 交换超时: 英雄#30，0.5s 后重试"));

    answer_at(3.40, 204);  // the old attempt's answer: dropped
    EXPECT_EQ(state(), M::STATE_PENDING);
    EXPECT_FALSE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_TRUE(take_events().empty());

    tick_at(3.50);
    EXPECT_EQ(state(), M::STATE_PENDING);
    tick_at(3.75);
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    // Timeout and restart together raise the epoch by one, so the number counts attempts and not
    // state changes.
    EXPECT_EQ(MonitorAccess::swap_epoch(*monitor), epoch + 1);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 6.75);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPING", "log 交换中: 英雄#30..."));
}

// Two requests are under way at once here: C's, which timed out, and B's, started after it. An
// answer may act only on the attempt it belongs to.
TEST_F(BenchSwap, StaleAnswerDoesNotTouchANewerAttemptInSwapping) {
    request_at(0.10, 2);
    for (double t = 0.25; t < 3.26; t += 0.25) {
        tick_at(t);
    }
    ASSERT_EQ(state(), M::STATE_PENDING);
    // C's timeout set a retry delay but no cooldown, since no swap was confirmed. B need not wait
    // for C's retry time.
    EXPECT_TRUE(request_at(3.30, 1));  // B: cooldown over, starts at once
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_EQ(MonitorAccess::pending_target(*monitor), (ChampionEntry{B, name_of(B)}));
    take_events();

    // A failure is the telling answer to use: credited to B, it would push the new attempt back to
    // PENDING. B's deadline stays at 3.30 + 3 = 6.30.
    answer_at(3.40, 500, R"({"message":"late"})");  // C's old failure
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 6.30);
    EXPECT_TRUE(take_events().empty());

    // Now the deadline does move, to 3.45 + 2 = 5.45.
    answer_at(3.45, 204);  // B's own answer counts
    EXPECT_TRUE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_DOUBLE_EQ(MonitorAccess::verify_deadline(*monitor), 5.45);
}

// A waiting target is checked at each tick against the bench. A is missing at 3.00 and is not the
// user's own, so the wait ends there instead of lasting until the cooldown does at 5.25.
TEST_F(BenchSwap, TeammateTakesTheWaitingTarget) {
    confirm_c_at_025();
    request_at(2.05, 0);
    take_events();
    show({B, X, D}, C);
    tick_at(3.00);
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_FALSE(MonitorAccess::pending_target(*monitor));
    EXPECT_FALSE(MonitorAccess::display_target(*monitor));
    EXPECT_THAT(take_events(), ElementsAre("state READY", "log 英雄#10 被队友换走，已取消等待"));
}

// Before an accepted answer, a target that leaves the bench counts as lost to a teammate at once.
// The same bench after a 204 would lead to an extension.
TEST_F(BenchSwap, TeammateTakesTheTargetBeforeTheClientAnswered) {
    request_at(0.10, 2);
    take_events();
    show({A, B, D}, X);
    tick_at(0.25);
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_THAT(take_events(), ElementsAre("state READY", "log 英雄#30 被队友换走，交换失败"));
    // The late 204 finds no attempt to belong to, so it may neither bring the swap back nor leave
    // its success mark behind.
    answer_at(0.30, 204);
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_FALSE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_TRUE(take_events().empty());
}

// The retry is due half a second after the failure was handled: 0.15 + 0.5 = 0.65. At 0.50 that is
// 0.15 s away, sooner than the regular wait, so the loop wakes for it.
TEST_F(BenchSwap, FailedRequestIsRetriedHalfASecondLater) {
    request_at(0.10, 2);
    take_events();
    answer_at(0.15, 500, R"({"message":"M"})");
    EXPECT_EQ(state(), M::STATE_PENDING);
    EXPECT_DOUBLE_EQ(MonitorAccess::retry_after(*monitor), 0.65);
    EXPECT_THAT(take_events(), ElementsAre("state PENDING", "log 交换失败(500): M，0.5s 后重试"));
    tick_at(0.50);
    EXPECT_EQ(state(), M::STATE_PENDING);
    EXPECT_NEAR(wait_after_poll(0.50), 0.15, 1e-9);  // the next poll comes when the retry is due
    tick_at(0.65);                                   // the retry time reached exactly
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_EQ(workers.size(), 1u);
}

// Outside PENDING and SWAPPING nothing is due, and a decision that the poll could not take (its session
// was unreadable, say) does not make the loop spin: the regular wait follows.
TEST_F(BenchSwap, WithNothingDueOrDueAlreadyTheRegularWaitFollows) {
    at(0.05);
    EXPECT_DOUBLE_EQ(wait_after_poll(0.05), M::POLL_INTERVAL);  // READY
    confirm_c_at_025();
    EXPECT_DOUBLE_EQ(wait_after_poll(0.25), M::POLL_INTERVAL);  // SWAPPED
    request_at(2.05, 0);                                        // PENDING until 5.25
    // The cooldown ended at 5.25, no later than the start of either poll asked about below. Both
    // had their chance to act on it, so neither calls for an immediate poll.
    at(6.00);
    EXPECT_DOUBLE_EQ(wait_after_poll(5.90), M::POLL_INTERVAL);
    EXPECT_DOUBLE_EQ(wait_after_poll(5.25), M::POLL_INTERVAL);
}

// A client answer and the log line it must lead to. `line` leaves out the "log " that the fixture
// puts before each logged text.
struct FailureCase {
    const char* name;
    int status;
    std::string body;
    bool disconnected;
    std::string line;
};

class FailureLines : public SwapFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureLines, NameTheClientsReason) {
    const FailureCase& c = GetParam();
    request_at(0.10, 2);
    take_events();
    if (c.disconnected) {
        // The connection goes after the click was accepted but before the request leaves. The 204
        // prepared below is then not what gets reported: the line carries status 0 and a reason of
        // its own.
        lcu->reset();
    }
    answer_at(0.15, c.status, c.body);
    EXPECT_THAT(take_events(), ElementsAre("state PENDING", "log " + c.line));
}

// The reason is `message`, or `error` when `message` is missing, null or empty. A value that is
// not text is written as JSON, and a body that is not a JSON object gives 未知错误. Even 202 counts as
// a failure, and each case is retried after the same half second.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureLines,
    ::testing::Values(
        FailureCase{"Message", 500, R"({"message":"M","error":"E"})", false, "交换失败(500): M，0.5s 后重试"},
        FailureCase{"ErrorWhenNoMessage", 409, R"({"error":"E"})", false, "交换失败(409): E，0.5s 后重试"},
        FailureCase{"ErrorWhenMessageEmpty", 400, R"({"message":"","error":"E"})", false,
                    "交换失败(400): E，0.5s 后重试"},
        FailureCase{"ErrorWhenMessageNull", 400, R"({"message":null,"error":"E"})", false,
                    "交换失败(400): E，0.5s 后重试"},
        FailureCase{"NumberAsJson", 400, R"({"message":42})", false, "交换失败(400): 42，0.5s 后重试"},
        FailureCase{"ObjectAsJson", 400, R"({"message":{"a":1}})", false,
                    R"(交换失败(400): {"a":1}，0.5s 后重试)"},
        FailureCase{"NotJson", 500, "oops", false, "交换失败(500): 未知错误，0.5s 后重试"},
        FailureCase{"ArrayBody", 500, "[1]", false, "交换失败(500): 未知错误，0.5s 后重试"},
        FailureCase{"AcceptedIsNotSuccess", 202, "", false, "交换失败(202): 未知错误，0.5s 后重试"},
        FailureCase{"NoConnection", 204, "", true, "交换失败(0): 客户端未连接，0.5s 后重试"}),
    kestrova::testing::CaseName());

// Index 4 is one past the last champion, D. A refusal returns false and leaves no trace: no
// report, no change of target.
TEST_F(BenchSwap, RefusedRequestsChangeNothing) {
    const std::vector<std::pair<const char*, int>> indexes = {{"size", 4}, {"negative", -1}};
    for (const auto& [what, index] : indexes) {
        EXPECT_FALSE(request_at(0.10, index)) << what;
    }
    request_at(0.10, 2);
    take_events();
    // The clicks include C itself, so asking again for the champion being swapped in is refused
    // like any other.
    for (int index = 0; index < 4; ++index) {
        EXPECT_FALSE(request_at(0.20, index)) << "a click while SWAPPING";
    }
    EXPECT_EQ(MonitorAccess::pending_target(*monitor), (ChampionEntry{C, name_of(C)}));
    EXPECT_FALSE(monitor->cancel_pending()) << "SWAPPING cannot be cancelled";
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(workers.size(), 1u);
}

TEST_F(BenchSwap, RefusedOutsideChampionSelectOrWithTheBenchDisabled) {
    auto session = make_session({A, B}, X);
    // Index 0 exists on this bench, so the refusal can come only from the disabled flag.
    session["benchEnabled"] = false;
    MonitorAccess::parse_session(*monitor, session);
    EXPECT_FALSE(request_at(0.10, 0));
    MonitorAccess::leave_champ_select(*monitor);
    take_events();
    EXPECT_FALSE(request_at(0.20, 0));
    EXPECT_FALSE(monitor->cancel_pending());
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(state(), M::STATE_IDLE);
}

// At 1.0 the swap of 0.25 is still being shown, so this click also proves that SWAPPED accepts a
// new target. Cancelling then leads to READY, not back to SWAPPED, and a second cancel finds
// nothing to drop.
TEST_F(BenchSwap, CancelDropsTheWaitingTarget) {
    confirm_c_at_025();
    request_at(1.0, 0);
    take_events();
    EXPECT_TRUE(monitor->cancel_pending());
    EXPECT_EQ(state(), M::STATE_READY);
    EXPECT_FALSE(MonitorAccess::pending_target(*monitor));
    EXPECT_FALSE(MonitorAccess::display_target(*monitor));
    EXPECT_THAT(take_events(), ElementsAre("state READY", "log 已取消: 英雄#10"));
    EXPECT_FALSE(monitor->cancel_pending());
}

// The new target takes over the same cooldown: 5.25 - 1.5 = 3.75, written as 3.8. The state does
// not change, so only the log line is reported.
TEST_F(BenchSwap, AnotherClickWhilePendingReplacesTheTarget) {
    confirm_c_at_025();
    request_at(1.0, 0);
    take_events();
    request_at(1.5, 1);  // cooldown still running: stays PENDING, no state report
    EXPECT_EQ(MonitorAccess::pending_target(*monitor), (ChampionEntry{B, name_of(B)}));
    EXPECT_EQ(MonitorAccess::display_target(*monitor), (ChampionEntry{B, name_of(B)}));
    EXPECT_THAT(take_events(), ElementsAre("log 冷却中，已登记: 英雄#20 (剩 3.8s)"));
}

// The retry delay belongs to the failed target and does not bind another one. With no swap made
// yet there is no cooldown either, so A starts at 0.20 instead of waiting until 0.65.
TEST_F(BenchSwap, AnotherClickDuringOnlyTheRetryDelayStartsAtOnce) {
    request_at(0.10, 2);
    answer_at(0.15, 500, "{}");
    ASSERT_EQ(state(), M::STATE_PENDING);
    take_events();
    EXPECT_TRUE(request_at(0.20, 0));  // before the retry time 0.65
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPING", "log 交换中: 英雄#10..."));
}

// The session decides, not the answer: C shown as the user's own confirms the swap although the
// request is still unanswered. The 204 that follows must not set a success mark that no attempt
// would clear.
TEST_F(BenchSwap, SessionShowingTheSwapBeforeTheAnswerConfirmsIt) {
    request_at(0.10, 2);
    show({A, B, X, D}, C);
    tick_at(0.25);
    EXPECT_EQ(state(), M::STATE_SWAPPED);
    take_events();
    answer_at(0.30, 204);
    EXPECT_EQ(state(), M::STATE_SWAPPED);
    EXPECT_FALSE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_TRUE(take_events().empty());
}

// Carried over, the cooldown would last until 5.25 and turn the click at 2.3 into PENDING.
TEST_F(BenchSwap, NewChampionSelectResetsTheCooldown) {
    confirm_c_at_025();
    at(1.0);
    MonitorAccess::leave_champ_select(*monitor);
    at(2.25);
    MonitorAccess::enter_champ_select(*monitor);
    show({A, B, C, D}, X);
    take_events();
    EXPECT_TRUE(MonitorAccess::cooldown_over(*monitor));
    EXPECT_TRUE(request_at(2.3, 0));
    EXPECT_EQ(state(), M::STATE_SWAPPING);
}

// A failure normally sets up a retry. After leaving, that would put a swap back into an idle
// monitor, so the answer must be ignored.
TEST_F(BenchSwap, AnswerAfterLeavingChampionSelectIsDropped) {
    request_at(0.10, 2);
    MonitorAccess::leave_champ_select(*monitor);
    take_events();
    answer_at(0.2, 500, R"({"message":"x"})");
    EXPECT_EQ(state(), M::STATE_IDLE);
    EXPECT_TRUE(take_events().empty());
}

// C is off the bench but held by the user, so this must not be taken for a teammate's swap.
// PENDING does not confirm a swap itself: the retry due at 0.62 starts at the tick of 0.75, and
// the next tick sees the session and confirms.
TEST_F(BenchSwap, TargetThatBecameTheUsersOwnWhilePendingIsConfirmedByTheNextAttempt) {
    request_at(0.10, 2);
    answer_at(0.12, 500, "{}");  // PENDING, retry at 0.62
    show({A, B, X, D}, C);       // the client carried it out after all
    take_events();
    tick_at(0.25);
    EXPECT_EQ(state(), M::STATE_PENDING) << "not cancelled: the target is the user's own";
    tick_at(0.75);
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    tick_at(1.00);
    EXPECT_EQ(state(), M::STATE_SWAPPED);
    EXPECT_THAT(take_events(), ElementsAre("state SWAPPING", "log 交换中: 英雄#30...", "state SWAPPED",
                                           "log 已交换: 英雄#30"));
}

// C still on the bench at the deadline means that the accepted swap did not happen, so waiting
// longer is pointless. The attempt goes to PENDING, loses its success mark and is due again at
// 2.20 + 0.5 = 2.70.
TEST_F(BenchSwap, TargetStillOnTheBenchAfterAnAcceptedAnswerIsRetried) {
    request_at(0.10, 2);
    answer_at(0.20, 204);  // deadline 2.20
    tick_at(2.00);
    EXPECT_EQ(state(), M::STATE_SWAPPING);
    tick_at(2.20);
    EXPECT_EQ(state(), M::STATE_PENDING);
    EXPECT_FALSE(MonitorAccess::http_succeeded(*monitor));
    EXPECT_DOUBLE_EQ(MonitorAccess::retry_after(*monitor), 2.70);
}

// The launcher throws what std::thread throws when the system has no thread to give. The click
// still returns true and the state is SWAPPING with no request behind it, so no answer can ever
// end it. The verify window does: 1.0 + 3 = 4.0, reached exactly.
TEST(BenchSwapWithoutThreads, AnAttemptWhoseWorkerCannotStartTimesOutAndIsRetried) {
    TempDir cache;
    double now = 1.0;
    auto monitor = std::make_shared<ChampSelectMonitor>(
        std::make_shared<LCUConnector>(kestrova::testing::no_processes()),
        std::make_shared<ChampionNameMapper>(cache / "n.json"), [&now] { return now; },
        [](std::function<void()>) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    MonitorAccess::enter_champ_select(*monitor);
    MonitorAccess::parse_session(*monitor, make_session({A, B}, X));
    EXPECT_TRUE(monitor->request_swap(0));  // the click itself must not fail
    EXPECT_EQ(MonitorAccess::state(*monitor), ChampSelectMonitor::STATE_SWAPPING);
    now = 4.0;  // the 3 s window has run out
    MonitorAccess::tick(*monitor);
    EXPECT_EQ(MonitorAccess::state(*monitor), ChampSelectMonitor::STATE_PENDING);
}

// With no confirmed swap there is nothing to count five seconds from, however late the clock
// reads. The public snapshot must agree with the machine's own answer.
TEST_F(BenchSwap, CooldownIsZeroBeforeTheFirstSwap) {
    at(100.0);
    EXPECT_DOUBLE_EQ(MonitorAccess::cooldown_remaining(*monitor), 0.0);
    EXPECT_TRUE(MonitorAccess::cooldown_over(*monitor));
    const StateSnapshot snapshot = monitor->get_state_snapshot();
    EXPECT_DOUBLE_EQ(snapshot.cooldown_remaining, 0.0);
    EXPECT_TRUE(snapshot.is_cooldown_over);
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// Clicks and cancels on one thread, polls on another, real workers answering at random times: after
// every step the machine's invariants hold.
TEST(BenchSwapStress, InvariantsHoldUnderConcurrentClicksTicksAndAnswers) {
    LocalClient client;
    client.write_lockfile();
    // Champions 3 and 6 fail with 500 and the others are accepted, so both kinds of answer mix
    // with the clicks and polls.
    for (std::int64_t id = 1; id <= 6; ++id) {
        client.reply("POST", "/lol-champ-select/v1/session/bench/swap/" + std::to_string(id),
                     {id % 3 == 0 ? 500 : 204, R"({"message":"busy"})"});
    }
    auto lcu = std::make_shared<LCUConnector>(kestrova::testing::no_processes());
    ASSERT_TRUE(lcu->connect());
    TempDir cache;
    std::atomic<double> clock{1.0};
    std::atomic<int> running_workers{0};
    auto launch = [&running_workers](std::function<void()> job) {
        // Counted before the thread exists, so the final wait cannot read zero while a worker is
        // still about to start.
        ++running_workers;
        std::thread([job = std::move(job), &running_workers] {
            thread_local std::mt19937 random(std::random_device{}());
            // A delay of up to three milliseconds lets answers arrive during, after or long past
            // the attempt that asked for them.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            job();
            --running_workers;
        }).detach();
    };
    auto monitor = std::make_shared<ChampSelectMonitor>(
        lcu, std::make_shared<ChampionNameMapper>(cache / "n.json"), [&clock] { return clock.load(); },
        launch);
    // The first session is in place before the second thread starts, so the earliest clicks
    // already find a bench.
    MonitorAccess::enter_champ_select(*monitor);
    MonitorAccess::parse_session(*monitor, make_session({1, 2, 3, 4}, 5));

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::string first_violation;
    std::mutex violation_mutex;
    // Both threads call this. The lock keeps the count and the text together, and the first
    // violation is the one kept because later ones may just follow from it.
    auto check = [&] {
        if (std::string v = MonitorAccess::invariant_violation(*monitor); !v.empty()) {
            std::lock_guard lock(violation_mutex);
            if (violations++ == 0) {
                first_violation = v;
            }
        }
    };
    // Fixed seeds repeat each thread's choices, but not how the threads and workers interleave.
    std::thread poller([&] {
        std::mt19937 random(7);
        for (int poll = 0; !done; ++poll) {
            // This thread alone writes the clock, so the separate read and write lose no step.
            // Twelve polls cover a three-second window.
            clock = clock + 0.25;
            std::vector<std::int64_t> bench;
            for (std::int64_t id = 1; id <= 6; ++id) {
                // Each champion is on the bench about two times in three, and the user's own is
                // drawn separately. Targets therefore vanish, return or become the user's at
                // random, whatever the client answered.
                if (random() % 3 != 0) {
                    bench.push_back(id);
                }
            }
            MonitorAccess::parse_session(*monitor,
                                         make_session(bench, 1 + static_cast<std::int64_t>(random() % 6)));
            MonitorAccess::tick(*monitor);
            check();
            // Every 97th poll leaves champion select and enters it again, with swaps and answers
            // possibly still under way.
            if (poll % 97 == 96) {
                MonitorAccess::leave_champ_select(*monitor);
                check();
                MonitorAccess::enter_champ_select(*monitor);
                check();
            }
        }
    });
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        if (random() % 4 == 0) {
            monitor->cancel_pending();
        } else {
            // Indexes run from -1 to 5, so negative ones and ones past the end of a short bench
            // are asked for too.
            monitor->request_swap(static_cast<int>(random() % 7) - 1);
        }
        check();
        if (step % 50 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The order matters: the poller can start workers through its ticks, so it is joined before
    // the workers are waited for. They are detached and use variables of this test, so it may not
    // return until their count is zero.
    done = true;
    poller.join();
    while (running_workers > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    check();
    EXPECT_EQ(violations, 0) << first_violation;
    // Guards against an empty success: if no swap request had reached the client, the invariants
    // would have been tested without any answers.
    EXPECT_GT(client.count("POST", "/lol-champ-select/v1/session/bench/swap/1") +
                  client.count("POST", "/lol-champ-select/v1/session/bench/swap/2"),
              0);
}

}  // namespace
}  // namespace kestrova::testing
