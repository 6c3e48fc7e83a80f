#include "lcu/champion_names.h"

#include "lcu/connector.h"
#include "lcu/platform.h"

namespace kestrova {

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
    return _map.load();
}

void ChampionNameMapper::_replace(std::shared_ptr<const NameMap> map) {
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

// Loading from the three sources comes with the champion-names work; until then no source answers.
bool ChampionNameMapper::load(LCUConnector*) {
    return false;
}
bool ChampionNameMapper::_fetch_local(LCUConnector&) {
    return false;
}
bool ChampionNameMapper::_load_cache() {
    return false;
}
bool ChampionNameMapper::_fetch_datadragon() {
    return false;
}
void ChampionNameMapper::_save_cache() {}

}  // namespace kestrova
