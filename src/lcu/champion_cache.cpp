#include "lcu/champion_cache.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "util/text.h"

namespace kestrova::detail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::int64_t> read_champion_id(std::string_view text) {
    // from_chars takes exactly an optional '-' and digits: no '+', no white space, no empty text.
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string format_cache(const NameMap& map, std::string_view line_end) {
    std::string out = "{";
    out += line_end;
    const auto& entries = map.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        out += "  \"";
        out += std::to_string(entries[i].first);
        out += "\": ";
        // ensure_ascii=false keeps Chinese as itself; dump escapes only '"', '\' and control characters.
        out +=
            nlohmann::json(entries[i].second).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (i + 1 < entries.size()) {
            out += ',';
        }
        out += line_end;
    }
    out += '}';
    return out;
}

std::optional<NameMap> parse_cache(std::string_view content) {
    // nlohmann would skip a byte-order mark silently, but the file is written without one.
    if (!is_valid_utf8(content) || content.starts_with(kByteOrderMark)) {
        return std::nullopt;
    }
    // ordered_json keeps the members in the file's order.
    const auto value = nlohmann::ordered_json::parse(content, nullptr, false);
    if (value.is_discarded() || !value.is_object() || value.empty()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::string>> entries;
    entries.reserve(value.size());
    for (const auto& [key, name] : value.items()) {
        const auto id = read_champion_id(key);
        if (!id || !name.is_string()) {
            return std::nullopt;
        }
        entries.emplace_back(*id, name.get<std::string>());
    }
    return NameMap(entries);
}

}  // namespace kestrova::detail
