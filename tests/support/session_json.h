#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace kestrova::testing {

// A champion-select session as the client sends it: `bench` on the bench, `mine` held by the user in
// cell 2 beside a teammate in cell 1, `seconds_left` on the timer.
inline nlohmann::json make_session(const std::vector<std::int64_t>& bench, std::int64_t mine,
                                   int seconds_left = 60) {
    nlohmann::json benches = nlohmann::json::array();
    for (const auto id : bench) {
        benches.push_back({{"championId", id}});
    }
    return {{"timer", {{"adjustedTimeLeftInPhase", seconds_left * 1000}}},
            {"localPlayerCellId", 2},
            {"myTeam", {{{"cellId", 1}, {"championId", 7}}, {{"cellId", 2}, {"championId", mine}}}},
            {"benchChampions", benches},
            {"benchEnabled", true}};
}

}  // namespace kestrova::testing
