#include "monitor/swap_machine.h"

#include <algorithm>
#include <string>
#include <type_traits>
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
    // The cooldown is kept: the client's own runs on when the session comes back after a lost connection
    // or an unreadable reply, and no new champion select can begin within five seconds of a swap in the
    // last one.
    _bench.clear();
    _my_champion = 0;
    _my_champion_since.reset();
    _seen_at.reset();
    _dated_by_earlier_if_refused.reset();
    ++_epoch;
    _become(Ready{});
}

void SwapMachine::leave() {
    _dated_by_earlier_if_refused.reset();
    ++_epoch;  // an answer still under way now finds its epoch stale
    _become(Idle{});
}

bool SwapMachine::click(const ChampionEntry& target, SteadyTime now) {
    if (std::holds_alternative<Idle>(_state) || std::holds_alternative<Swapping>(_state)) {
        return false;
    }
    // An earlier acceptance dates only its own target.
    std::optional<SteadyTime> unseen_acceptance;
    if (const auto* pending = std::get_if<Pending>(&_state); pending && pending->target.id == target.id) {
        unseen_acceptance = pending->unseen_acceptance;
    }
    if (is_cooldown_over(now)) {
        _attempt(target, unseen_acceptance, now);  // a waiting retry delay does not hold back a fresh click
    } else {
        _become(Pending{target, std::nullopt, unseen_acceptance});
        _log("冷却中，已登记: " + target.name + " (剩 " + one_decimal(seconds(cooldown_remaining(now))) +
             "s)");
    }
    return true;
}

bool SwapMachine::cancel() {
    const auto* pending = std::get_if<Pending>(&_state);
    if (!pending) {
        return false;
    }
    const std::string name = pending->target.name;
    _become(Ready{});
    _log("已取消: " + name);
    return true;
}

void SwapMachine::session_seen(const std::vector<std::int64_t>& bench, std::int64_t my_champion,
                               SteadyTime now) {
    if (std::holds_alternative<Idle>(_state)) {
        return;
    }
    // The player's champion came from the bench and the one before went onto it: a bench swap. Made in
    // the client's own window, it starts the client's cooldown as much as one of ours; counted from this
    // first sight of it, which is never early. A champion from elsewhere (a reroll, a trade) starts none.
    const bool bench_swap = my_champion != _my_champion && my_champion != 0 && _my_champion != 0 &&
                            _on_bench(my_champion) &&
                            std::find(bench.begin(), bench.end(), _my_champion) != bench.end();
    if (bench_swap && (!_last_swap || *_last_swap < now)) {
        _last_swap = now;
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
    auto* swapping = std::get_if<Swapping>(&_state);
    if (epoch == _epoch && !swapping && _dated_by_earlier_if_refused) {
        // The answer of the attempt whose swap was seen before it came: refused, it did nothing, and
        // the swap is the earlier attempt's.
        if (!ok) {
            _last_swap = std::min(*_last_swap, *_dated_by_earlier_if_refused);
        }
        _dated_by_earlier_if_refused.reset();
        _evaluate(now);  // a waiting target may be due now
        return;
    }
    if (!swapping || epoch != _epoch) {
        return;  // stale: its attempt ended, a newer one began, or champion select ended
    }
    if (ok) {
        swapping->accepted_at = now;
        // The target was still on the bench: that earlier acceptance did nothing.
        swapping->unseen_acceptance.reset();
        swapping->verify_deadline = now + kVerifyWindow;
        _evaluate(now);  // the session may have shown the swap before the answer came
        return;
    }
    _become(Pending{swapping->target, now + kRetryDelay, swapping->unseen_acceptance});
    _log("交换失败(" + std::to_string(status) + "): " + message + "，0.5s 后重试");
}

void SwapMachine::time_passed(SteadyTime now) {
    _evaluate(now);
}

void SwapMachine::_evaluate(SteadyTime now) {
    if (auto* swapping = std::get_if<Swapping>(&_state)) {
        const ChampionEntry target = swapping->target;
        if (_my_champion == target.id) {
            _confirm(now);
        } else if (!_on_bench(target.id)) {
            // Off the bench and not the user's: a teammate took it, or the client is still moving it.
            if (!swapping->accepted_at) {
                _become(Ready{});
                _log(target.name + " 被队友换走，交换失败");
            } else if (now >= swapping->verify_deadline) {
                if (now - swapping->started_at < kMaxWait) {
                    swapping->verify_deadline = now + kVerifyWindow;
                } else {
                    _become(Ready{});
                    _log("交换验证超时: " + target.name + "，已取消");
                }
            }
        } else if (now >= swapping->verify_deadline) {
            // Accepted, but no session read has answered since (one hung across the window): the swap may
            // yet show up, and the acceptance then dates it. Unanswered, this attempt may have done the
            // swap itself, so no earlier acceptance dates it any more.
            const std::optional<SteadyTime> accepted_at = swapping->accepted_at;
            const bool unseen = accepted_at && (!_seen_at || *_seen_at < *accepted_at);
            _become(Pending{target, now + kRetryDelay, unseen ? accepted_at : std::nullopt});
            _log("交换超时: " + target.name + "，0.5s 后重试");
        }
    } else if (const auto* swapped = std::get_if<Swapped>(&_state)) {
        if (now - swapped->since >= kSwappedDisplay) {
            _become(Ready{});
        }
    } else if (const auto* waiting = std::get_if<Pending>(&_state)) {
        const Pending pending = *waiting;
        if (_my_champion == pending.target.id) {
            // The client carried out an attempt given up on, or the user took it by hand: it is done, and
            // another request for it could only be refused.
            _confirm(now);
        } else if (!_on_bench(pending.target.id)) {
            _become(Ready{});
            _log(pending.target.name + " 被队友换走，已取消等待");
        } else if (is_cooldown_over(now) && (!pending.retry_after || now >= *pending.retry_after)) {
            _attempt(pending.target, pending.unseen_acceptance, now);
        }
    }
}

void SwapMachine::_attempt(ChampionEntry target, std::optional<SteadyTime> unseen_acceptance,
                           SteadyTime now) {
    ++_epoch;
    _dated_by_earlier_if_refused.reset();
    _become(Swapping{target, now, now + kFirstVerifyWindow, std::nullopt, unseen_acceptance});
    _log("交换中: " + target.name + "...");
    _emit(SwapSend{std::move(target), _epoch});
}

void SwapMachine::_confirm(SteadyTime now) {
    // Only PENDING and SWAPPING hold a target to confirm.
    const auto* swapping = std::get_if<Swapping>(&_state);
    const ChampionEntry target = *pending_target();
    const std::optional<SteadyTime> accepted_at = swapping ? swapping->accepted_at : std::nullopt;
    const std::optional<SteadyTime> unseen_acceptance =
        swapping ? swapping->unseen_acceptance : std::get<Pending>(_state).unseen_acceptance;
    // Both the accepting answer and the sight of the swap come after the client applied it; the earlier
    // of the two starts the cooldown, so the next swap is never early and never needlessly late.
    _last_swap = *_my_champion_since;
    if (accepted_at) {
        _last_swap = std::min(*_last_swap, *accepted_at);
    }
    // An earlier acceptance counts only once every later attempt was refused: in SWAPPING the current
    // one may be what the session shows, and its answer decides.
    if (unseen_acceptance && !swapping) {
        _last_swap = std::min(*_last_swap, *unseen_acceptance);
    } else if (unseen_acceptance && swapping && !accepted_at) {
        _dated_by_earlier_if_refused = unseen_acceptance;
    }
    _become(Swapped{target, now});
    _log("已交换: " + target.name);
}

void SwapMachine::_become(State next) {
    const SwapState before = state();
    _state = std::move(next);
    if (state() != before) {
        _emit(SwapStateChange{state()});
    }
}

bool SwapMachine::_on_bench(std::int64_t id) const {
    return std::find(_bench.begin(), _bench.end(), id) != _bench.end();
}

SwapState SwapMachine::state() const {
    return std::visit([](const auto& state) { return std::decay_t<decltype(state)>::kState; }, _state);
}

std::optional<ChampionEntry> SwapMachine::pending_target() const {
    if (const auto* pending = std::get_if<Pending>(&_state)) {
        return pending->target;
    }
    if (const auto* swapping = std::get_if<Swapping>(&_state)) {
        return swapping->target;
    }
    return std::nullopt;
}

std::optional<ChampionEntry> SwapMachine::display_target() const {
    if (const auto* swapped = std::get_if<Swapped>(&_state)) {
        return swapped->champion;
    }
    return pending_target();
}

std::optional<SteadyTime> SwapMachine::next_deadline() const {
    if (const auto* pending = std::get_if<Pending>(&_state)) {
        // The attempt starts when both the cooldown and the retry delay are over.
        std::optional<SteadyTime> due = pending->retry_after;
        if (_last_swap && (!due || *_last_swap + kCooldown > *due)) {
            due = *_last_swap + kCooldown;
        }
        return due;
    }
    if (const auto* swapping = std::get_if<Swapping>(&_state)) {
        return swapping->verify_deadline;
    }
    if (const auto* swapped = std::get_if<Swapped>(&_state)) {
        return swapped->since + kSwappedDisplay;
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
