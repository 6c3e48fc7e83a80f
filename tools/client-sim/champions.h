#pragma once

#include <cstdint>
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

// An 8-bit sRGB colour.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

// The background of champion `id`'s picture. Ids one apart, and neighbours in the table, get clearly
// different colours, so that a test or a screenshot tells the pictures of a bench apart.
Rgb champion_colour(int id);

// The colour the character is drawn in on champion `id`'s picture: white or black, whichever stands
// out more from its background.
Rgb champion_ink(int id);

// "/lol-game-data/assets/v1/champion-icons/103.png": where the client serves champion `id`'s picture.
std::string square_portrait_path(int id);

// The body of /lol-game-data/assets/v1/champion-summary.json: the "None" placeholder first, as the
// client lists it, then every champion.
nlohmann::json champion_summary();

}  // namespace kestrova::sim
