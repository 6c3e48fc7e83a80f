/*
 * Picks the first wanted champion that is neither under way nor done; `next` puts it under way,
 * and `done` or `drop_under_way` takes it out again.
 */
#include "monitor/portrait_queue.h"

#include <algorithm>

namespace kestrova {

void PortraitQueue::want(const std::vector<std::int64_t>& bench, std::int64_t mine) {
    _wanted = bench;
    if (mine != 0) {
        _wanted.push_back(mine);
    }
}

std::optional<std::int64_t> PortraitQueue::_first_waiting() const {
    if (_under_way.size() >= kMostAtOnce) {
        return std::nullopt;
    }
    // A champion listed twice is given out once, since the first time puts it under way.
    const auto found = std::find_if(_wanted.begin(), _wanted.end(), [this](std::int64_t id) {
        return id != 0 && !_under_way.contains(id) && !_done.contains(id);
    });
    return found != _wanted.end() ? std::optional(*found) : std::nullopt;
}

bool PortraitQueue::due() const {
    return _first_waiting().has_value();
}

std::optional<std::int64_t> PortraitQueue::next() {
    const std::optional<std::int64_t> champion = _first_waiting();
    if (champion) {
        _under_way.insert(*champion);
    }
    return champion;
}

void PortraitQueue::done(std::int64_t champion) {
    // Erasing an absent id does nothing, so a late call after `drop_under_way` still marks the
    // champion done.
    _under_way.erase(champion);
    _done.insert(champion);
}

void PortraitQueue::drop_under_way() {
    _under_way.clear();
}

}  // namespace kestrova
