// What a champion-name lookup costs: the window asks for every name it shows on every redraw, while the
// monitor thread may put a whole new map in place. Google Benchmark; prints figures, asserts nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "lcu/champion_names.h"
#include "temp_dir.h"

namespace {

using kestrova::ChampionNameMapper;

// A mapper whose map holds 170 champions, as the client's does.
ChampionNameMapper& mapper() {
    static kestrova::testing::TempDir folder;
    static ChampionNameMapper* instance = [] {
        std::string cache = "{";
        for (int id = 1; id <= 170; ++id) {
            cache +=
                (id > 1 ? ",\"" : "\"") + std::to_string(id) + "\": \"英雄名字" + std::to_string(id) + "\"";
        }
        cache += "}";
        auto* loaded = new ChampionNameMapper(folder.write("names.json", cache));
        loaded->load(std::nullopt);
        return loaded;
    }();
    return *instance;
}

void LookUpAName(benchmark::State& state) {
    ChampionNameMapper& names = mapper();
    std::int64_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(names.name(1 + id++ % 170));
    }
}
BENCHMARK(LookUpAName);

// The same while another thread puts a new map in place again and again (a load is far rarer: once per
// connection).
void LookUpANameWhileMapsAreReplaced(benchmark::State& state) {
    ChampionNameMapper& names = mapper();
    std::atomic<bool> done{false};
    std::thread loader([&] {
        while (!done) {
            names.load(std::nullopt);  // reads the cache file and replaces the map
        }
    });
    std::int64_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(names.name(1 + id++ % 170));
    }
    done = true;
    loader.join();
}
BENCHMARK(LookUpANameWhileMapsAreReplaced);

}  // namespace

BENCHMARK_MAIN();
