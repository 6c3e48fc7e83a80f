/*
 * Keeps the names in a vector for their order and a hash map from id to vector position for
 * lookups.
 */
#include "lcu/name_map.h"

namespace kestrova {

NameMap::NameMap(const std::vector<std::pair<std::int64_t, std::string>>& entries) {
    for (const auto& [id, name] : entries) {
        if (const auto found = _index.find(id); found != _index.end()) {
            _entries[found->second].second = name;
        } else {
            // Taken before the append, the size is the new entry's position.
            _index.emplace(id, _entries.size());
            _entries.emplace_back(id, name);
        }
    }
}

const std::string* NameMap::find(std::int64_t id) const {
    const auto found = _index.find(id);
    return found == _index.end() ? nullptr : &_entries[found->second].second;
}

}  // namespace kestrova
