#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::sim {

// One entry of the client's champion summary.
struct Champion {
    int id;
    std::string_view name;   // the Chinese name the client shows
    std::string_view alias;  // the English key
};

// Every playable champion the simulator hands out, without the "None" placeholder.
std::span<const Champion> champions();

// The champion with `id`, or nullptr when the table has none.
const Champion* find_champion(int id);

// "阿狸 (Ahri)" for log lines; "#id" for an id the table does not know.
std::string describe_champion(int id);

// The body of /lol-game-data/assets/v1/champion-summary.json: the "None" placeholder first, as the
// client lists it, then every champion.
nlohmann::json champion_summary();

}  // namespace kestrova::sim
