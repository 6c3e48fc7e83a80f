#pragma once

// Where a champion's square picture comes from, and what a picture must look like to be kept: the client's
// own asset, the picture cache beside the names cache, or Data Dragon's image of the champion.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

// The client's picture of `champion_id`, as an endpoint of its interface.
std::string client_portrait_path(std::int64_t champion_id);

// The picture cache's file for `champion_id`, in the folder `portraits` beside the names cache file.
std::filesystem::path cached_portrait_file(const std::filesystem::path& names_cache_file,
                                           std::int64_t champion_id);

// The width and height a PNG's header gives; absent when `bytes` do not begin as a PNG does (the
// signature, then the IHDR chunk).
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes);

// Whether `bytes` may be kept and shown: at most `most_bytes` long, and a PNG header of 1 to `most_side`
// pixels a side. The window still decodes the whole picture before it shows it.
bool plausible_portrait(std::string_view bytes, std::size_t most_bytes, std::uint32_t most_side);

namespace detail {

// Data Dragon's champion.json as champion id to its picture's file name ("MonkeyKing.png"): every member of
// "data" with a decimal text "key" and a text "image.full" that is not empty; others are passed over.
// Absent when there is none.
std::optional<std::map<std::int64_t, std::string>> parse_datadragon_images(
    const nlohmann::ordered_json& champions);

}  // namespace detail
}  // namespace kestrova
