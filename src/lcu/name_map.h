#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova {

// Champion id to display name, in the order the source listed them. Never changed after it is built.
class NameMap {
  public:
    NameMap() = default;
    // Later duplicates replace the name and keep the first place.
    explicit NameMap(const std::vector<std::pair<std::int64_t, std::string>>& entries);

    bool empty() const { return _entries.empty(); }
    size_t size() const { return _entries.size(); }
    const std::vector<std::pair<std::int64_t, std::string>>& entries() const { return _entries; }
    // The name for `id`, or nullptr.
    const std::string* find(std::int64_t id) const;

  private:
    std::vector<std::pair<std::int64_t, std::string>> _entries;
    std::unordered_map<std::int64_t, size_t> _index;
};

}  // namespace kestrova
