#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "blocking_connector.h"
#include "lcu/connector.h"
#include "no_processes.h"
#include "sim_process.h"

namespace kestrova::sim::harness {

inline SimLaunch with_lockfile(SimLaunch launch, const std::filesystem::path& lockfile) {
    launch.lockfile = lockfile;
    return launch;
}

// Calls `probe` until it returns true or `timeout` passes; whether it did. For waiting on the
// simulator's own clock, never for measuring it.
inline bool eventually(const std::function<bool()>& probe,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The user's champion in a session object; 0 when it has none.
inline int user_champion(const nlohmann::json& session) {
    for (const auto& member : session.value("myTeam", nlohmann::json::array())) {
        if (member.value("cellId", -1) == session.value("localPlayerCellId", -2)) {
            return member.value("championId", 0);
        }
    }
    return 0;
}

// A simulator (manual unless told otherwise) that writes its lockfile into a private LOCALAPPDATA,
// and the real connector, connected to it through that lockfile.
class SimulatorTest : public ::testing::Test {
  protected:
    explicit SimulatorTest(SimLaunch launch = {})
        : sim(with_lockfile(std::move(launch), app_data.lockfile())) {}

    void SetUp() override { ASSERT_TRUE(connector.connect()); }
    // Stops the simulator the way a user would and expects a clean exit: a sanitizer that finds a
    // race or a leak in the child makes it exit otherwise. What it printed goes beside any failure.
    void TearDown() override {
        connector.reset();
        const std::optional<int> status = sim.stop(SIGTERM);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "client-sim did not stop cleanly: " << (status ? *status : -1);
        if (HasFailure()) {
            for (const auto& line : sim.lines()) {
                std::cerr << line << "\n";
            }
        }
    }

    ControlClient& control() { return sim.control(); }

    // The session the connector reads; an empty object when it gets no JSON object.
    nlohmann::json session() {
        const kestrova::GetResult result = connector.get("/lol-champ-select/v1/session");
        return result.data && result.data->is_object() ? *result.data : nlohmann::json::object();
    }

    // The user's champion and the bench's champion ids, as the connector reads them.
    int my_champion() { return user_champion(session()); }
    std::vector<int> bench() {
        std::vector<int> ids;
        for (const auto& entry : session().value("benchChampions", nlohmann::json::array())) {
            ids.push_back(entry.value("championId", 0));
        }
        return ids;
    }

    // Declared in this order so that the connector closes its connection before the simulator stops,
    // and the simulator stops before its folder goes.
    LocalAppData app_data;
    SimProcess sim;
    kestrova::testing::BlockingConnector connector{kestrova::testing::no_processes()};
};

}  // namespace kestrova::sim::harness
