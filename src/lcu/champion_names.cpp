#include "lcu/champion_names.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/champion_cache.h"
#include "lcu/champion_sources.h"
#include "lcu/client_reply.h"
#include "lcu/http_session.h"
#include "os/platform.h"

namespace kestrova {
namespace {

// The decoded body of a GET, or absent when no exchange took place, the status is 400-599 or the body is
// not JSON.
std::optional<nlohmann::ordered_json> fetch_json(HttpSession& session, const std::string& url) {
    const HttpReply reply = session.get(url);
    if (reply.status == 0 || (reply.status >= 400 && reply.status <= 599)) {
        return std::nullopt;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of a
    // throw.
    auto value = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ChampionNameMapper::ChampionNameMapper(std::optional<std::filesystem::path> cache_file, DataDragon datadragon)
    : _cache_file(cache_file && !cache_file->empty() ? *cache_file : _default_cache_file()),
      _datadragon(std::move(datadragon)),
      _map(std::make_shared<const NameMap>()) {}

// The returned pointer keeps its map alive even if a load replaces it a moment later.
std::shared_ptr<const NameMap> ChampionNameMapper::name_map() const {
    std::lock_guard lock(_map_lock);
    return _map;
}

std::optional<std::string> ChampionNameMapper::datadragon_version() const {
    std::lock_guard lock(_map_lock);
    return _datadragon_version;
}

void ChampionNameMapper::_replace(std::shared_ptr<const NameMap> map) {
    // Locals are destroyed in reverse order, so the lock is released first and the old map after
    // it. Declared below the lock, the old map could be freed while readers wait.
    std::shared_ptr<const NameMap> old;  // released outside the lock
    std::lock_guard lock(_map_lock);
    old = std::exchange(_map, std::move(map));
}

std::filesystem::path ChampionNameMapper::_default_cache_file() {
    if (auto local = environment_path("LOCALAPPDATA")) {
        return *local / "Kestrova" / "champion_names.json";
    }
    return home_directory() / ".kestrova" / "champion_names.json";
}

std::string ChampionNameMapper::name(std::int64_t champion_id) const {
    // This copy must outlive the pointer that find() returns, which points into the map.
    const auto map = name_map();
    if (const std::string* name = map->find(champion_id)) {
        return *name;
    }
    return "英雄#" + std::to_string(champion_id);
}

bool ChampionNameMapper::_take(std::optional<NameMap> map) {
    if (!map) {
        return false;
    }
    // The new map is allocated before _replace takes the lock, so only the pointer exchange
    // happens under it.
    _replace(std::make_shared<const NameMap>(std::move(*map)));
    return true;
}

bool ChampionNameMapper::load(const std::optional<ClientEndpoint>& client) {
    // The client first: whenever it answers, its names win and refresh the cache.
    if (client && _fetch_local(*client)) {
        _save_cache();
        return true;
    }
    return load_offline();
}

bool ChampionNameMapper::load_from_summary(const nlohmann::json& summary) {
    try {
        if (!_take(detail::parse_summary(summary))) {
            return false;
        }
    } catch (...) {
        return false;
    }
    // Outside the try because _save_cache swallows its own exceptions. A failed write still
    // returns true, since the names are already in place.
    _save_cache();
    return true;
}

bool ChampionNameMapper::load_offline() {
    // The cache is not rewritten: it holds exactly what it was read from.
    if (load_cache()) {
        return true;
    }
    return _fetch_datadragon();
}

bool ChampionNameMapper::_fetch_local(const ClientEndpoint& client) {
    try {
        const std::optional<std::string> url = client.url("/lol-game-data/assets/v1/champion-summary.json");
        if (!url) {
            return false;
        }
        HttpSession session(client.options);
        const GetResult result = to_get_result(session.get(*url));
        if (!result.data) {
            return false;
        }
        return _take(detail::parse_summary(*result.data));
    } catch (...) {
        return false;  // allocation failures: the step fails, the map stays
    }
}

bool ChampionNameMapper::load_cache() {
    try {
        const std::optional<std::string> content = read_file(_cache_file);
        if (!content) {
            return false;
        }
        return _take(detail::parse_cache(*content));
    } catch (...) {
        return false;
    }
}

bool ChampionNameMapper::_fetch_datadragon() {
    try {
        HttpSession session(_datadragon.http_options());

        const auto versions = fetch_json(session, _datadragon.versions_url());
        const std::optional<std::string> version =
            versions ? detail::newest_version(*versions) : std::nullopt;
        if (!version) {
            return false;
        }
        const auto champions =
            fetch_json(session, _datadragon.cdn_url(*version) + "/data/zh_CN/champion.json");
        return champions && take_datadragon(*champions, *version);
    } catch (...) {
        return false;
    }
}

bool ChampionNameMapper::take_datadragon(const nlohmann::ordered_json& champions,
                                         const std::string& version) {
    // No champion is a failure too: it must not replace names that are already there.
    if (!_take(detail::parse_datadragon_champions(champions))) {
        return false;
    }
    {
        std::lock_guard lock(_map_lock);
        _datadragon_version = version;
    }
    _save_cache();
    return true;
}

void ChampionNameMapper::_save_cache() {
    try {
        const auto map = name_map();
        // An empty map would be written as an object without members, which parse_cache rejects,
        // and it would overwrite names cached earlier.
        if (map->empty()) {
            return;
        }
        // Failures are ignored: the names are in memory, and the next load from online tries again.
        write_file_atomically(_cache_file, detail::format_cache(*map, kLineEnd));
    } catch (...) {
    }
}

}  // namespace kestrova
