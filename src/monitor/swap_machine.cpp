#include "monitor/swap_machine.h"

#include <algorithm>
#include <string>
#include <variant>

#include "util/text.h"

namespace kestrova {
namespace {

double seconds(SteadyDuration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The line `to_string` writes for each kind of effect.
struct EffectLine {
    std::string operator()(const SwapStateChange& change) const {
        return "state " + std::string(to_string(change.state));
    }
    std::string operator()(const SwapLogLine& line) const { return "log " + line.text; }
    std::string operator()(const SwapSend& send) const { return "send " + std::to_string(send.champion.id); }
};

}  // namespace

void SwapMachine::enter(SteadyTime) {
    _pending_target.reset();
    _display_target.reset();
    _bench.clear();
    _my_champion = 0;
    _my_champion_since.reset();
    // The cooldown is kept: the client's own runs on when the session comes back after a lost connection
    // or an unreadable reply, and no new champion select can begin within five seconds of a swap in the
    // last one.
    _retry_after.reset();
    _accepted_at.reset();
    _unseen_acceptance.reset();
    _dated_by_earlier_if_refused.reset();
    _seen_at.reset();
    _swapped_at.reset();
    ++_epoch;
    _set_state(SwapState::kReady);
}

void SwapMachine::leave() {
    _pending_target.reset();
    _display_target.reset();
    _accepted_at.reset();
    _unseen_acceptance.reset();
    _dated_by_earlier_if_refused.reset();
    ++_epoch;  // an answer still under way now finds its epoch stale
    _set_state(SwapState::kIdle);
}

bool SwapMachine::click(const ChampionEntry& target, SteadyTime now) {
    if (_state == SwapState::kIdle || _state == SwapState::kSwapping) {
        return false;
    }
    if (!_pending_target || _pending_target->id != target.id) {
        _unseen_acceptance.reset();  // it dates only its own target
    }
    _pending_target = target;
    _display_target = target;
    if (is_cooldown_over(now)) {
        _attempt(now);  // a waiting retry delay does not hold back a fresh click
    } else {
        _retry_after.reset();
        _set_state(SwapState::kPending);
        _log("冷却中，已登记: " + target.name + " (剩 " + one_decimal(seconds(cooldown_remaining(now))) +
             "s)");
    }
    return true;
}

bool SwapMachine::cancel() {
    if (_state != SwapState::kPending || !_pending_target) {
        return false;
    }
    const std::string name = _pending_target->name;
    _pending_target.reset();
    _display_target.reset();
    _unseen_acceptance.reset();
    _set_state(SwapState::kReady);
    _log("已取消: " + name);
    return true;
}

void SwapMachine::session_seen(const std::vector<std::int64_t>& bench, std::int64_t my_champion,
                               SteadyTime now) {
    if (_state == SwapState::kIdle) {
        return;
    }
    _bench = bench;
    _seen_at = now;
    if (my_champion != _my_champion) {
        _my_champion = my_champion;
        _my_champion_since = my_champion != 0 ? std::optional(now) : std::nullopt;
    }
    _evaluate(now);
}

void SwapMachine::swap_answered(std::uint64_t epoch, bool ok, int status, const std::string& message,
                                SteadyTime now) {
    if (epoch == _epoch && _state != SwapState::kSwapping && _dated_by_earlier_if_refused) {
        // The answer of the attempt whose swap was seen before it came: refused, it did nothing, and
        // the swap is the earlier attempt's.
        if (!ok) {
            _last_swap = std::min(*_last_swap, *_dated_by_earlier_if_refused);
        }
        _dated_by_earlier_if_refused.reset();
        _evaluate(now);  // a waiting target may be due now
        return;
    }
    if (_state != SwapState::kSwapping || epoch != _epoch) {
        return;  // stale: its attempt ended, a newer one began, or champion select ended
    }
    if (ok) {
        _accepted_at = now;
        _unseen_acceptance.reset();  // the target was still on the bench: that earlier one did nothing
        _verify_deadline = now + kVerifyWindow;
        _evaluate(now);  // the session may have shown the swap before the answer came
        return;
    }
    _accepted_at.reset();
    _set_state(SwapState::kPending);
    _retry_after = now + kRetryDelay;
    _log("交换失败(" + std::to_string(status) + "): " + message + "，0.5s 后重试");
}

void SwapMachine::time_passed(SteadyTime now) {
    _evaluate(now);
}

void SwapMachine::_evaluate(SteadyTime now) {
    switch (_state) {
        case SwapState::kSwapping: {
            const ChampionEntry target = *_pending_target;
            if (_my_champion == target.id) {
                _confirm(now);
            } else if (!_on_bench(target.id)) {
                // Off the bench and not the user's: a teammate took it, or the client is still moving it.
                if (!_accepted_at) {
                    _drop_target();
                    _log(target.name + " 被队友换走，交换失败");
                } else if (now >= _verify_deadline) {
                    if (now - _swap_started_at < kMaxWait) {
                        _verify_deadline = now + kVerifyWindow;
                    } else {
                        _drop_target();
                        _log("交换验证超时: " + target.name + "，已取消");
                    }
                }
            } else if (now >= _verify_deadline) {
                // Accepted, but no session read has answered since (one hung across the window): the
                // swap may yet show up, and the acceptance then dates it. Unanswered, this attempt may
                // have done the swap itself, so no earlier acceptance dates it any more.
                const bool unseen = _accepted_at && (!_seen_at || *_seen_at < *_accepted_at);
                _unseen_acceptance = unseen ? _accepted_at : std::nullopt;
                _accepted_at.reset();
                _set_state(SwapState::kPending);
                _retry_after = now + kRetryDelay;
                _log("交换超时: " + target.name + "，0.5s 后重试");
            }
            break;
        }
        case SwapState::kSwapped:
            if (now - *_swapped_at >= kSwappedDisplay) {
                _display_target.reset();
                _set_state(SwapState::kReady);
            }
            break;
        case SwapState::kPending: {
            const ChampionEntry target = *_pending_target;
            if (_my_champion == target.id) {
                // The client carried out an attempt given up on, or the user took it by hand: it is done,
                // and another request for it could only be refused.
                _confirm(now);
            } else if (!_on_bench(target.id)) {
                _drop_target();
                _log(target.name + " 被队友换走，已取消等待");
            } else if (is_cooldown_over(now) && (!_retry_after || now >= *_retry_after)) {
                _attempt(now);
            }
            break;
        }
        case SwapState::kIdle:
        case SwapState::kReady:
            break;
    }
}

void SwapMachine::_attempt(SteadyTime now) {
    ++_epoch;
    _dated_by_earlier_if_refused.reset();
    _swap_started_at = now;
    _verify_deadline = now + kFirstVerifyWindow;
    _accepted_at.reset();
    _set_state(SwapState::kSwapping);
    _log("交换中: " + _pending_target->name + "...");
    _emit(SwapSend{*_pending_target, _epoch});
}

void SwapMachine::_confirm(SteadyTime now) {
    const ChampionEntry target = *_pending_target;
    // Both the accepting answer and the sight of the swap come after the client applied it; the earlier
    // of the two starts the cooldown, so the next swap is never early and never needlessly late.
    _last_swap = *_my_champion_since;
    if (_accepted_at) {
        _last_swap = std::min(*_last_swap, *_accepted_at);
    }
    // An earlier acceptance counts only once every later attempt was refused: in SWAPPING the current
    // one may be what the session shows, and its answer decides.
    if (_unseen_acceptance && _state == SwapState::kPending) {
        _last_swap = std::min(*_last_swap, *_unseen_acceptance);
    } else if (_unseen_acceptance && _state == SwapState::kSwapping && !_accepted_at) {
        _dated_by_earlier_if_refused = _unseen_acceptance;
    }
    _display_target = target;
    _pending_target.reset();
    _accepted_at.reset();
    _unseen_acceptance.reset();
    _swapped_at = now;
    _set_state(SwapState::kSwapped);
    _log("已交换: " + target.name);
}

void SwapMachine::_drop_target() {
    _pending_target.reset();
    _display_target.reset();
    _accepted_at.reset();
    _unseen_acceptance.reset();
    _set_state(SwapState::kReady);
}

void SwapMachine::_set_state(SwapState state) {
    if (_state != state) {
        _state = state;
        _emit(SwapStateChange{state});
    }
}

bool SwapMachine::_on_bench(std::int64_t id) const {
    return std::find(_bench.begin(), _bench.end(), id) != _bench.end();
}

std::optional<SteadyTime> SwapMachine::next_deadline() const {
    switch (_state) {
        case SwapState::kPending: {
            // The attempt starts when both the cooldown and the retry delay are over.
            std::optional<SteadyTime> due = _retry_after;
            if (_last_swap && (!due || *_last_swap + kCooldown > *due)) {
                due = *_last_swap + kCooldown;
            }
            return due;
        }
        case SwapState::kSwapping:
            return _verify_deadline;
        case SwapState::kSwapped:
            return *_swapped_at + kSwappedDisplay;
        case SwapState::kIdle:
        case SwapState::kReady:
            break;
    }
    return std::nullopt;
}

SteadyDuration SwapMachine::cooldown_remaining(SteadyTime now) const {
    if (!_last_swap) {
        return SteadyDuration::zero();
    }
    return std::max(SteadyDuration::zero(), *_last_swap + kCooldown - now);
}

std::string to_string(const SwapEffect& effect) {
    return std::visit(EffectLine{}, effect);
}

}  // namespace kestrova
