#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// One bench champion or swap target, as read from one session. Never changed; handed out as copies.
struct ChampionEntry {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const ChampionEntry&) const = default;
};

}  // namespace kestrova
