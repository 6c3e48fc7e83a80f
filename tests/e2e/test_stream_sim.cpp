// The real monitor on its own thread against the simulated client's event stream: what the client
// announces is seen while every session read hangs, whatever the stream's faults; a refused or dropped
// stream is asked for again no sooner than a second later; reading the session goes on throughout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_reports.h"
#include "no_processes.h"
#include "sim_process.h"
#include "temp_dir.h"

namespace kestrova::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using sim::harness::ControlClient;
using sim::harness::LocalAppData;
using sim::harness::SimLaunch;
using sim::harness::SimProcess;

constexpr const char* kSession = "/lol-champ-select/v1/session";
constexpr const char* kAccept = "/lol-matchmaking/v1/ready-check/accept";
const std::vector<std::string> kTopics = {"OnJsonApiEvent_lol-champ-select_v1_session",
                                          "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"};

constexpr int kAshe = 22, kAhri = 103, kYasuo = 157, kGaren = 86, kAnnie = 1;

class MonitorWithStream : public ::testing::Test {
  protected:
    ~MonitorWithStream() override {
        if (monitor) {
            monitor->stop();
        }
    }

    // Starts the monitor on `clock` and waits until its stream is open and subscribed. Callers assert the
    // result: without the stream, the test's next wait would only stall.
    [[nodiscard]] ::testing::AssertionResult start(MonitorClock clock = std::chrono::steady_clock::now,
                                                   bool wait_for_stream = true) {
        DataDragon no_network;
        no_network.base_url = "https://127.0.0.1:9";
        monitor = std::make_shared<ChampSelectMonitor>(
            std::make_shared<LCUConnector>(no_processes()),
            std::make_shared<ChampionNameMapper>(cache / "names.json", no_network), reports.sink(),
            std::move(clock));
        monitor->start();
        if (wait_for_stream && !eventually([&] { return subscribed(); }, 30s)) {
            return ::testing::AssertionFailure()
                   << "the stream was never subscribed: " << sim.control().state()["streams"];
        }
        return ::testing::AssertionSuccess();
    }
    // One stream is open, subscribed to the session and the game flow's phase.
    bool subscribed() {
        const json streams = sim.control().state()["streams"];
        if (streams.value("open", 0) != 1) {
            return false;
        }
        std::vector<std::string> topics =
            streams["list"][0].value("subscriptions", std::vector<std::string>{});
        std::sort(topics.begin(), topics.end());
        return topics == kTopics;
    }
    void hang_session_reads() { sim.control().post("/faults/hang", {{"path", kSession}}); }
    std::vector<std::int64_t> bench() {
        std::vector<std::int64_t> ids;
        for (const ChampionEntry& entry : reports.snapshot().available_champions) {
            ids.push_back(entry.id);
        }
        return ids;
    }
    // The requests for the event stream, oldest first.
    std::vector<ControlClient::LoggedRequest> stream_requests() { return sim.control().request_log("/"); }

    LocalAppData local;
    TempDir cache;
    SimProcess sim{[this] {
        SimLaunch launch;
        launch.lockfile = local.lockfile();
        return launch;
    }()};
    MonitorReports reports;
    std::shared_ptr<ChampSelectMonitor> monitor;
};

// How the stream is shaped before the change that must come through it.
struct StreamCase {
    const char* name;
    json fault;  // null: none
};

class StreamConditions : public MonitorWithStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamConditions, ChangesArriveWhileEverySessionReadHangs) {
    if (!GetParam().fault.is_null() && GetParam().fault["kind"] == "no-welcome") {
        sim.control().stream_fault(GetParam().fault);  // for the stream about to open
    }
    ASSERT_TRUE(start());
    sim.control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    ASSERT_TRUE(eventually([&] { return bench() == std::vector<std::int64_t>{kAshe, kAhri}; }));
    if (!GetParam().fault.is_null() && GetParam().fault["kind"] != "no-welcome") {
        sim.control().stream_fault(GetParam().fault);
    }
    hang_session_reads();
    sim.control().post("/champ-select", {{"bench", {kAshe, kAhri, kYasuo}}});
    EXPECT_TRUE(eventually([&] { return bench() == std::vector<std::int64_t>{kAshe, kAhri, kYasuo}; }));
    sim.control().set_phase("in-game");
    EXPECT_TRUE(reports.wait_for("leave"));
    EXPECT_EQ(stream_requests().size(), 1u) << "the stream stayed open";
    sim.control().post("/faults/clear");
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamConditions,
                         ::testing::Values(StreamCase{"AsTheClientSendsThem", nullptr},
                                           StreamCase{"WithoutAWelcome", {{"kind", "no-welcome"}}},
                                           StreamCase{"AfterFramesItCannotUse", {{"kind", "malformed"}}},
                                           StreamCase{"Delayed", {{"kind", "delay"}, {"ms", 300}}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The swap is carried out and the client says so on the stream; no read is needed to confirm it.
TEST_F(MonitorWithStream, SwapIsConfirmedByItsEventWhileReadsHang) {
    ASSERT_TRUE(start());
    sim.control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    ASSERT_TRUE(eventually([&] { return bench().size() == 2; }));
    hang_session_reads();
    monitor->ask_for(kAhri);
    EXPECT_TRUE(reports.wait_for("state SWAPPED")) << ::testing::PrintToString(reports.lines());
    EXPECT_EQ(reports.snapshot().my_champion_name, "阿狸");
    sim.control().post("/faults/clear");
}

// On a clock that never moves, nothing falls due by time: the ready check is looked at, and the session
// read again, only because the stream said so.
TEST_F(MonitorWithStream, OnAStoppedClockOnlyTheStreamMovesTheMonitor) {
    const SteadyTime stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(start([stopped] { return stopped; }));
    const auto upgrade = stream_requests().front().arrived;
    EXPECT_TRUE(eventually([&] {
        const auto reads = sim.control().request_log(kSession);
        return !reads.empty() && reads.back().arrived > upgrade;
    })) << "no session read after the stream opened";

    monitor->set_auto_accept(true);
    ASSERT_TRUE(
        eventually([&] { return !sim.control().requests_to("/lol-matchmaking/v1/ready-check").empty(); }));
    sim.control().set_phase("ready-check");
    EXPECT_TRUE(eventually([&] { return !sim.control().requests_to(kAccept).empty(); }));
    EXPECT_TRUE(reports.wait_for("log 已自动接受对局"));
}

// A refused stream costs no read: the session is read as without a stream, and the stream is asked for
// again after 1 s, then 2 s, ...
TEST_F(MonitorWithStream, RefusedStreamIsAskedForLessAndLessOften) {
    sim.control().stream_fault({{"kind", "refuse"}});
    ASSERT_TRUE(start(std::chrono::steady_clock::now, false));
    sim.control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    EXPECT_TRUE(eventually([&] { return bench().size() == 2; }));
    ASSERT_TRUE(eventually([&] { return stream_requests().size() >= 3; }, 20s));
    const auto asked = stream_requests();
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].status, 403);
        if (i >= 1) {
            EXPECT_GE(asked[i].arrived - asked[i - 1].arrived, 1000ms * (1 << (i - 1))) << "attempt " << i;
        }
    }
    const auto reads = sim.control().request_log(kSession);
    EXPECT_GE(reads.size(), 10u) << "the session was read all along";
}

// A client that cuts every stream as soon as it subscribes: each stream proved nothing, so the next is
// asked for 1 s, 2 s, 4 s later, not every second.
TEST_F(MonitorWithStream, StreamCutAsItSubscribesIsAskedForLessAndLessOften) {
    sim.control().stream_fault({{"kind", "cut-on-subscribe"}});
    ASSERT_TRUE(start(std::chrono::steady_clock::now, false));
    ASSERT_TRUE(eventually([&] { return stream_requests().size() >= 4; }, 30s));
    const auto asked = stream_requests();
    for (size_t i = 1; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].status, 101);
        EXPECT_GE(asked[i].arrived - asked[i - 1].arrived, 1000ms * (1 << (i - 1))) << "attempt " << i;
    }
}

// A stream cut in the middle of champion select: the next comes a second later or more, and changes come
// through it again.
TEST_F(MonitorWithStream, DroppedStreamIsOpenedAgainAfterASecond) {
    ASSERT_TRUE(start());
    sim.control().enter_champ_select({{"bench", {kAshe, kAhri}}, {"champion", kGaren}});
    ASSERT_TRUE(eventually([&] { return bench().size() == 2; }));
    const auto dropped = std::chrono::steady_clock::now();
    sim.control().stream_fault({{"kind", "drop"}});
    ASSERT_TRUE(eventually([&] { return stream_requests().size() == 2 && subscribed(); }, 20s));
    const auto reopened = stream_requests().back().arrived;
    EXPECT_GE(reopened - dropped, 1000ms);
    const auto reads = sim.control().request_log(kSession);
    const auto reads_meanwhile = std::count_if(reads.begin(), reads.end(), [&](const auto& read) {
        return read.arrived > dropped && read.arrived < reopened;
    });
    EXPECT_GE(reads_meanwhile, 2) << "the session was read while no stream was open";

    hang_session_reads();
    sim.control().post("/champ-select", {{"bench", {kAshe, kAhri, kAnnie}}});
    EXPECT_TRUE(eventually([&] { return bench() == std::vector<std::int64_t>{kAshe, kAhri, kAnnie}; }));
    sim.control().post("/faults/clear");
}

}  // namespace
}  // namespace kestrova::testing
