#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/name_map.h"

// The champion-name cache file's format; used by ChampionNameMapper.
namespace kestrova::detail {

// A champion id written as decimal text: ASCII digits with an optional leading '-', nothing else (no
// sign '+', no white space, not empty), and within int64. "0012" reads as 12.
std::optional<std::int64_t> read_champion_id(std::string_view text);

// The cache file's bytes for `map`: "{", one `"id": "name"` line per entry in the map's order, "}" with no
// line end after it; lines end with `line_end`. Names keep their own characters; only what JSON requires
// is escaped. Throws nlohmann::json::type_error when a name is not valid UTF-8.
std::string format_cache(const NameMap& map, std::string_view line_end);

// The map a cache file holds, or absent when `content` is not valid UTF-8 (a byte-order mark included),
// not JSON, not an object, an object without members, or one with a member name that is not a decimal
// id or a value that is not a text.
std::optional<NameMap> parse_cache(std::string_view content);

}  // namespace kestrova::detail
