// What one request to the client costs: over the kept-alive session, and with a new connection (and
// TLS handshake) for every request.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "blocking_connector.h"
#include "connector_access.h"
#include "https_test_server.h"
#include "lcu/connector.h"
#include "no_processes.h"

namespace {

kestrova::testing::HttpsTestServer& server() {
    static kestrova::testing::HttpsTestServer instance;
    static const bool started = [] {
        instance.server().Get(
            "/lol-champ-select/v1/session", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(R"({"timer":{"adjustedTimeLeftInPhase":42000},"localPlayerCellId":0,
                "myTeam":[{"cellId":0,"championId":86}],"benchChampions":[{"championId":22}],
                "benchEnabled":true})",
                              "application/json");
            });
        instance.start();
        return true;
    }();
    (void)started;
    return instance;
}

kestrova::testing::BlockingConnector make_connector() {
    return kestrova::testing::BlockingConnector(kestrova::testing::no_processes());
}

void KeptAliveGet(benchmark::State& state) {
    auto connector = make_connector();
    kestrova::ConnectorAccess::found(connector, std::to_string(server().port()), "bench");
    for (auto _ : state) {
        benchmark::DoNotOptimize(connector.get("/lol-champ-select/v1/session"));
    }
}
BENCHMARK(KeptAliveGet)->Unit(benchmark::kMicrosecond);

// The same request at the monitor's pace: a 200 ms pause before each, so that it runs on cold caches
// after the thread has slept, as every poll does. The CPU column is the figure that matters.
void KeptAliveGetEvery200ms(benchmark::State& state) {
    auto connector = make_connector();
    kestrova::ConnectorAccess::found(connector, std::to_string(server().port()), "bench");
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.ResumeTiming();
        benchmark::DoNotOptimize(connector.get("/lol-champ-select/v1/session"));
    }
}
BENCHMARK(KeptAliveGetEvery200ms)->Unit(benchmark::kMicrosecond)->Iterations(50);

void FreshConnectionPerGet(benchmark::State& state) {
    auto connector = make_connector();
    for (auto _ : state) {
        kestrova::ConnectorAccess::found(connector, std::to_string(server().port()), "bench");
        benchmark::DoNotOptimize(connector.get("/lol-champ-select/v1/session"));
    }
}
BENCHMARK(FreshConnectionPerGet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
