#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "lcu/client_endpoint.h"
#include "lcu/datadragon.h"
#include "lcu/name_map.h"

namespace kestrova {

// Turns champion ids into the Chinese names the window shows. The names come from the client's own game
// data, else from the cache file, else from Data Dragon; what comes from online is written to the cache.
class ChampionNameMapper {
  public:
    // `cache_file` absent or empty: `_default_cache_file()`.
    explicit ChampionNameMapper(std::optional<std::filesystem::path> cache_file = std::nullopt,
                                DataDragon datadragon = {});

    // The current map, replaced whole by a successful load; safe to read from any thread.
    std::shared_ptr<const NameMap> name_map() const;
    // The cache file's path.
    const std::filesystem::path& cache_file() const { return _cache_file; }
    // Where the names and the pictures are found online.
    const DataDragon& datadragon() const { return _datadragon; }
    // The Data Dragon version the names were last taken from; absent when they came from elsewhere.
    std::optional<std::string> datadragon_version() const;

    // Fills the map from `client` (when given), the cache, or Data Dragon, waiting for each; true when
    // one of them gave names.
    bool load(const std::optional<ClientEndpoint>& client);
    // The steps of `load` for a caller that fetches the client's champion summary itself: the names of
    // that reply (written to the cache), and, when the client gives none, the cache or Data Dragon.
    bool load_from_summary(const nlohmann::json& summary);
    bool load_offline();
    // The steps of `load_offline` for a caller that fetches from Data Dragon itself: the cache file's names,
    // and the names of Data Dragon's champion.json of `version` (written to the cache). True when they gave
    // names; both read or write the disk.
    bool load_cache();
    bool take_datadragon(const nlohmann::ordered_json& champions, const std::string& version);
    // The champion's name, or "英雄#{id}". Never waits for a load.
    std::string name(std::int64_t champion_id) const;

  private:
    friend struct NameMapperAccess;  // tests

    // LOCALAPPDATA/Kestrova/champion_names.json, else ~/.kestrova/champion_names.json.
    static std::filesystem::path _default_cache_file();
    // The three sources and the cache writer.
    bool _fetch_local(const ClientEndpoint& client);
    bool _fetch_datadragon();
    void _save_cache();
    void _replace(std::shared_ptr<const NameMap> map);
    // Puts `map` in place when a step produced one; whether it did.
    bool _take(std::optional<NameMap> map);

    std::filesystem::path _cache_file;
    DataDragon _datadragon;
    // Held only to copy or swap the pointer: a lookup never waits for a load.
    mutable std::mutex _map_lock;
    std::shared_ptr<const NameMap> _map;
    std::optional<std::string> _datadragon_version;  // _map_lock
};

}  // namespace kestrova
