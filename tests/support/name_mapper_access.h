#pragma once

// Test access to the name mapper's sources and its cache, one step at a time.
#include <filesystem>
#include <optional>

#include "lcu/champion_names.h"
#include "lcu/connector.h"

namespace kestrova {

struct NameMapperAccess {
    static bool fetch_local(ChampionNameMapper& m, const LCUConnector& lcu) {
        const std::optional<ClientEndpoint> client = lcu.endpoint();
        return client && m._fetch_local(*client);
    }
    static bool load_cache(ChampionNameMapper& m) { return m.load_cache(); }
    static bool fetch_datadragon(ChampionNameMapper& m) { return m._fetch_datadragon(); }
    static void save_cache(ChampionNameMapper& m) { m._save_cache(); }
    static std::filesystem::path default_cache_file() { return ChampionNameMapper::_default_cache_file(); }
};

}  // namespace kestrova
