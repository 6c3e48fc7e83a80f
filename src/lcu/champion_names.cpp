#include "lcu/champion_names.h"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "lcu/champion_cache.h"
#include "lcu/connector.h"
#include "lcu/http_session.h"
#include "lcu/platform.h"

#if defined(__SANITIZE_THREAD__)
#define KESTROVA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_TSAN 1
#endif
#endif

namespace kestrova {
namespace {

// libstdc++ 12 guards std::atomic<std::shared_ptr> with a lock bit and releases it after a load with
// relaxed order, so ThreadSanitizer sees no order between a lookup's read of the pointer and a later
// store, and reports a race inside the library (google/sanitizers#1558; later libstdc++ annotates that
// lock for TSan). Under TSan only, a mutex held for just the pointer access gives it that order; other
// builds rely on the atomic alone, and a lookup never waits for a load in either.
#ifdef KESTROVA_TSAN
std::unique_lock<std::mutex> tsan_pointer_guard() {
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}
#else
int tsan_pointer_guard() {
    return 0;
}
#endif

// A summary element's id: a JSON integer above 0 ("86" as text does not count).
std::optional<std::int64_t> summary_id(const nlohmann::json& element) {
    const auto id = element.find("id");
    if (id == element.end() || !id->is_number_integer()) {
        return std::nullopt;
    }
    // nlohmann stores non-negative integers unsigned; those past int64 are no champion id either.
    if (id->is_number_unsigned() &&
        id->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const auto value = id->get<std::int64_t>();
    return value > 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

// The member `key` when it is a text that is not empty; any other value counts as absent.
std::optional<std::string> text_member(const nlohmann::json& element, const char* key) {
    const auto member = element.find(key);
    if (member == element.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

// The decoded body of a GET, or absent when no exchange took place, the status is 400-599 or the body is
// not JSON.
std::optional<nlohmann::ordered_json> get_json(HttpSession& session, const std::string& url) {
    const HttpReply reply = session.get(url);
    if (reply.status == 0 || (reply.status >= 400 && reply.status <= 599)) {
        return std::nullopt;
    }
    auto value = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// `text` as one URL path segment: unreserved characters stay, every other byte becomes %XX.
std::string percent_encode_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

NameMap::NameMap(const std::vector<std::pair<std::int64_t, std::string>>& entries) {
    for (const auto& [id, name] : entries) {
        if (const auto found = _index.find(id); found != _index.end()) {
            _entries[found->second].second = name;
        } else {
            _index.emplace(id, _entries.size());
            _entries.emplace_back(id, name);
        }
    }
}

const std::string* NameMap::find(std::int64_t id) const {
    const auto found = _index.find(id);
    return found == _index.end() ? nullptr : &_entries[found->second].second;
}

ChampionNameMapper::ChampionNameMapper(std::optional<std::filesystem::path> cache_file)
    : ChampionNameMapper(std::move(cache_file), Options()) {}

ChampionNameMapper::ChampionNameMapper(std::optional<std::filesystem::path> cache_file, Options options)
    : _cache_file(cache_file && !cache_file->empty() ? *cache_file : _default_cache_file()),
      _options(std::move(options)),
      _map(std::make_shared<const NameMap>()) {}

std::shared_ptr<const NameMap> ChampionNameMapper::name_map() const {
    [[maybe_unused]] const auto guard = tsan_pointer_guard();
    return _map.load();
}

void ChampionNameMapper::_replace(std::shared_ptr<const NameMap> map) {
    [[maybe_unused]] const auto guard = tsan_pointer_guard();
    _map.store(std::move(map));
}

std::filesystem::path ChampionNameMapper::_default_cache_file() {
    if (auto local = environment_path("LOCALAPPDATA")) {
        return *local / "Kestrova" / "champion_names.json";
    }
    return home_directory() / ".kestrova" / "champion_names.json";
}

std::string ChampionNameMapper::get_name(std::int64_t champion_id) const {
    const auto map = name_map();
    if (const std::string* name = map->find(champion_id)) {
        return *name;
    }
    return "英雄#" + std::to_string(champion_id);
}

bool ChampionNameMapper::load(LCUConnector* lcu) {
    // The client first: whenever it answers, its names win and refresh the cache.
    if (lcu != nullptr && lcu->connected() && _fetch_local(*lcu)) {
        _save_cache();
        return true;
    }
    // The cache is not rewritten: it holds exactly what it was read from.
    if (_load_cache()) {
        return true;
    }
    if (_fetch_datadragon()) {
        _save_cache();
        return true;
    }
    return false;
}

bool ChampionNameMapper::_fetch_local(LCUConnector& lcu) {
    try {
        const GetResult result = lcu.get("/lol-game-data/assets/v1/champion-summary.json");
        if (!result.data || !result.data->is_array()) {
            return false;
        }
        std::vector<std::pair<std::int64_t, std::string>> entries;
        for (const nlohmann::json& element : *result.data) {
            if (!element.is_object()) {
                continue;
            }
            const auto id = summary_id(element);
            auto name = text_member(element, "name");
            if (!name) {
                name = text_member(element, "alias");
            }
            if (id && name) {
                entries.emplace_back(*id, std::move(*name));
            }
        }
        if (entries.empty()) {
            return false;
        }
        _replace(std::make_shared<const NameMap>(entries));
        return true;
    } catch (...) {
        return false;  // allocation failures: the step fails, the map stays
    }
}

bool ChampionNameMapper::_load_cache() {
    try {
        const std::optional<std::string> content = read_file(_cache_file);
        if (!content) {
            return false;
        }
        std::optional<NameMap> map = detail::parse_cache(*content);
        if (!map) {
            return false;
        }
        _replace(std::make_shared<const NameMap>(std::move(*map)));
        return true;
    } catch (...) {
        return false;
    }
}

bool ChampionNameMapper::_fetch_datadragon() {
    try {
        HttpOptions options;
        options.verify_peer = true;
        if (_options.extra_ca_file) {
            options.extra_ca_file = _options.extra_ca_file->string();
        }
        options.connect_timeout_s = 10;
        options.stall_timeout_s = 10;
        HttpSession session(options);

        const auto versions = get_json(session, _options.datadragon_url + "/api/versions.json");
        if (!versions || !versions->is_array() || versions->empty() || !versions->front().is_string()) {
            return false;
        }
        const std::string version = versions->front().get<std::string>();
        // "." and ".." are dot segments that a client or server would resolve into another path.
        if (version.empty() || version == "." || version == "..") {
            return false;
        }
        // The version comes from outside: encoded as one path segment, it cannot reach another path or
        // host ('/', '?', '#', '@' and '%' are all encoded).
        const auto champions =
            get_json(session, _options.datadragon_url + "/cdn/" + percent_encode_segment(version) +
                                  "/data/zh_CN/champion.json");
        if (!champions || !champions->is_object()) {
            return false;
        }
        const auto data = champions->find("data");
        if (data == champions->end() || !data->is_object()) {
            return false;
        }
        std::vector<std::pair<std::int64_t, std::string>> entries;
        for (const auto& champion : *data) {
            if (!champion.is_object()) {
                return false;
            }
            const auto key = champion.find("key");
            const auto name = champion.find("name");
            if (key == champion.end() || !key->is_string() || name == champion.end() || !name->is_string()) {
                return false;
            }
            const auto id = detail::read_champion_id(key->get_ref<const std::string&>());
            if (!id) {
                return false;
            }
            entries.emplace_back(*id, name->get<std::string>());
        }
        // An empty list is a failure: it must not replace names that are already there.
        if (entries.empty()) {
            return false;
        }
        _replace(std::make_shared<const NameMap>(entries));
        return true;
    } catch (...) {
        return false;
    }
}

void ChampionNameMapper::_save_cache() {
    try {
        const auto map = name_map();
        if (map->empty()) {
            return;
        }
        // Failures are ignored: the names are in memory, and the next load from online tries again.
        detail::write_file_atomically(_cache_file, detail::format_cache(*map, kLineEnd));
    } catch (...) {
    }
}

}  // namespace kestrova
