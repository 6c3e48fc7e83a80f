#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kestrova {

// Which champions' pictures to fetch, and when: those the player sees, the bench in its order before the
// player's own champion, at most `kMostAtOnce` at a time, and each champion once a run, whether its fetch
// found a picture or not. A plain value: no thread, no I/O.
class PortraitQueue {
  public:
    static constexpr std::size_t kMostAtOnce = 2;

    // What the player sees now; replaces what was wanted before. Fetches under way go on.
    void want(const std::vector<std::int64_t>& bench, std::int64_t mine);
    // The next champion to fetch now, marked as under way; absent when none is wanted or enough are under
    // way.
    std::optional<std::int64_t> next();
    // The fetch of `champion` ended: it is not fetched again this run.
    void done(std::int64_t champion);
    // The fetches under way were dropped unfinished (the connection was lost): they may come again.
    void drop_under_way();

    // Whether `next` would give a champion now.
    bool due() const;
    std::size_t under_way() const { return _under_way.size(); }

  private:
    std::optional<std::int64_t> _first_waiting() const;

    std::vector<std::int64_t> _wanted;
    std::set<std::int64_t> _under_way;
    std::set<std::int64_t> _done;
};

}  // namespace kestrova
