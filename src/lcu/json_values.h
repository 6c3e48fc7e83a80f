#pragma once

// How loosely typed values are read from the client's JSON.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace kestrova::detail {

// null, false, 0, "", [] and {}: the values that count as absent.
bool is_false_like(const nlohmann::json& value);

// The member `key` of `object`, or null when absent.
const nlohmann::json& member(const nlohmann::json& object, const char* key);

// An integer written without fraction or exponent that fits in 64 signed bits; absent for anything else.
std::optional<std::int64_t> as_integer(const nlohmann::json& value);

}  // namespace kestrova::detail
