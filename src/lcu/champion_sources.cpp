/*
 * Turns already decoded JSON replies into id-to-name maps or a version text, and escapes text for
 * a URL path. The two map parsers differ in strictness: the summary parser skips elements it
 * cannot use, while the champion parser gives up the whole reply at the first bad entry. Both
 * gather pairs in reply order and build a NameMap only from a non-empty list, so a reply without
 * usable entries gives an absent result instead of an empty map.
 */
#include "lcu/champion_sources.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "lcu/champion_cache.h"
#include "lcu/json_values.h"

namespace kestrova::detail {
namespace {

// A summary element's id: a JSON integer above 0 ("86" as text does not count).
std::optional<std::int64_t> summary_id(const nlohmann::json& element) {
    // A missing "id" needs no check of its own: `member` then gives a JSON null, which
    // `as_integer` turns into an absent value.
    const std::optional<std::int64_t> id = as_integer(member(element, "id"));
    return id && *id > 0 ? id : std::nullopt;
}

// The member `key` when it is a text that is not empty; any other value counts as absent.
std::optional<std::string> text_member(const nlohmann::json& element, const char* key) {
    const auto member = element.find(key);
    // The type test must come before `get_ref`, which throws when the value is not a string.
    if (member == element.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

}  // namespace

std::optional<NameMap> parse_summary(const nlohmann::json& summary) {
    if (!summary.is_array()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::string>> entries;
    for (const nlohmann::json& element : summary) {
        if (!element.is_object()) {
            continue;
        }
        const auto id = summary_id(element);
        auto name = text_member(element, "name");
        // An empty or non-text name falls back too: {"id": 7, "name": "", "alias": "X"} gives 7
        // and "X".
        if (!name) {
            name = text_member(element, "alias");
        }
        if (id && name) {
            entries.emplace_back(*id, std::move(*name));
        }
    }
    if (entries.empty()) {
        return std::nullopt;
    }
    return NameMap(entries);
}

std::optional<std::string> newest_version(const nlohmann::ordered_json& versions) {
    // `front()` is undefined on an empty array, so the emptiness test has to come first.
    if (!versions.is_array() || versions.empty() || !versions.front().is_string()) {
        return std::nullopt;
    }
    std::string version = versions.front().get<std::string>();
    // "." and ".." are dot segments that a client or server would resolve into another path.
    if (version.empty() || version == "." || version == "..") {
        return std::nullopt;
    }
    return version;
}

std::optional<NameMap> parse_datadragon_champions(const nlohmann::ordered_json& champions) {
    if (!champions.is_object()) {
        return std::nullopt;
    }
    const auto data = champions.find("data");
    if (data == champions.end() || !data->is_object()) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::string>> entries;
    for (const auto& champion : *data) {
        // One malformed champion rejects the reply, so a caller gets the full list or nothing, not
        // a map with gaps.
        if (!champion.is_object()) {
            return std::nullopt;
        }
        const auto key = champion.find("key");
        const auto name = champion.find("name");
        if (key == champion.end() || !key->is_string() || name == champion.end() || !name->is_string()) {
            return std::nullopt;
        }
        const auto id = read_champion_id(key->get_ref<const std::string&>());
        if (!id) {
            return std::nullopt;
        }
        entries.emplace_back(*id, name->get<std::string>());
    }
    if (entries.empty()) {
        return std::nullopt;
    }
    return NameMap(entries);
}

std::string percent_encode_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative, and shifting them would index
        // outside `kHex`.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // High half first: a space (0x20) becomes "%20", and the two UTF-8 bytes C3 A9 become
            // "%C3%A9".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace kestrova::detail
