#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/name_map.h"

// Reading the replies of the two online name sources, apart from fetching them.
namespace kestrova::detail {

// The client's champion summary: every object with a JSON-integer "id" above 0 and a non-empty text
// "name" (else "alias"); other elements are passed over. Absent when the reply is not an array or no
// element is taken.
std::optional<NameMap> parse_summary(const nlohmann::json& summary);

// Data Dragon's versions list: its first element, when it is a text that can stand as one path
// segment ("", "." and ".." cannot); absent otherwise.
std::optional<std::string> newest_version(const nlohmann::ordered_json& versions);

// Data Dragon's champion.json: "data" an object whose members are objects with a text "key" (a decimal
// id) and a text "name", in the members' order. Absent for any other shape or when there is no champion.
std::optional<NameMap> parse_datadragon_champions(const nlohmann::ordered_json& champions);

// `text` as one URL path segment: unreserved characters stay, every other byte becomes %XX, so that
// '/', '?', '#', '@' and '%' cannot reach another path or host.
std::string percent_encode_segment(std::string_view text);

}  // namespace kestrova::detail
