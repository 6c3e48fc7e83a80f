/*
 * Reads loosely typed JSON without throwing on a missing key or an unexpected type. `member` gives
 * a null for what is absent, so its result can go straight into the other two.
 */
#include "lcu/json_values.h"

#include <climits>

namespace kestrova::detail {

using json = nlohmann::json;

bool is_false_like(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return true;
        case json::value_t::boolean:
            return !value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return value == 0;
        case json::value_t::string:
        case json::value_t::array:
        case json::value_t::object:
            // The library's `empty()` is false for any string, so text needs its own test: ""
            // counts, "0" does not.
            return value.empty() || (value.is_string() && value.get_ref<const std::string&>().empty());
        default:
            return false;
    }
}

const json& member(const json& object, const char* key) {
    // Static, because a reference to it is returned.
    static const json absent;
    if (!object.is_object()) {
        return absent;
    }
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

std::optional<std::int64_t> as_integer(const json& value) {
    // Comes first because `is_number_integer` is also true for unsigned values, and
    // 9223372036854775808 must be refused, not wrapped to a negative.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

}  // namespace kestrova::detail
