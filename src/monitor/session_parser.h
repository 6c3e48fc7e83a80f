#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace kestrova {

// What the monitor takes from one champion-select session.
struct SessionRecord {
    // Whole seconds left in the current phase.
    int countdown = 0;
    // The user's champion; 0 for none.
    std::int64_t my_champion = 0;
    bool bench_enabled = false;
    // The bench's champion ids in the session's order, zero ids left out.
    std::vector<std::int64_t> bench;
};

// Reads a session object. Missing keys and nulls take their defaults; a container of the wrong kind (a
// "timer" that is not an object, a "benchChampions" that is not an array of objects, ...) throws
// std::runtime_error with a message for the log.
SessionRecord parse_session(const nlohmann::json& session);

}  // namespace kestrova
