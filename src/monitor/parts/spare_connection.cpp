/*
 * Keeps at most one spare by comparing what is wanted with what is held. start_due does not ask
 * _wanted() again: it closes a held spare and opens a missing one, so it must run only when
 * next_due says so.
 */
#include "monitor/parts/spare_connection.h"

#include <utility>

namespace kestrova {

SpareConnection::SpareConnection(Lines& lines, const ClientFacts& facts,
                                 std::function<bool()> actions_possible)
    : _lines(lines), _facts(facts), _actions_possible(std::move(actions_possible)) {}

bool SpareConnection::_wanted() const {
    return _facts.connected() && _answered && _actions_possible();
}

std::optional<SteadyTime> SpareConnection::next_due() const {
    if (_spare) {
        return _wanted() ? std::nullopt : std::optional(SteadyTime::min());
    }
    if (!_wanted()) {
        return std::nullopt;
    }
    // A client that closes each spare at once costs one handshake a second, not one a turn.
    return _opened_at ? *_opened_at + kReopenAfter : SteadyTime::min();
}

void SpareConnection::start_due(SteadyTime now) {
    if (_spare) {
        _lines.close_spare(*std::exchange(_spare, std::nullopt));
        return;
    }
    // Noted even if no spare comes back, so a failed try also waits: opened at 10.0 s and lost at
    // 10.2 s, the next is due at 11.0 s.
    _opened_at = now;
    _spare = _lines.open_spare([this] { _spare.reset(); });
}

void SpareConnection::forget() {
    _answered = false;
    _spare.reset();
    _opened_at.reset();
}

}  // namespace kestrova
