/*
 * Holds the armed faults behind one mutex: setters arm or replace them, and the take_ methods hand
 * out one use and count it down in the same locked step, so two requests cannot both spend the
 * last one. hang, release, clear and shut_down change state under the lock and then notify
 * _changed, on which wait_while_hung and pause block. Both waits give up the mutex while they
 * sleep, so a blocked request does not keep others from arming or taking faults. The stream
 * settings are plain values that reading does not use up. Once shut_down has run, neither wait
 * blocks again.
 */
#include "faults.h"

#include <array>
#include <utility>

namespace kestrova::sim {
namespace {

// One table serves both directions, so a name from portrait_fault_name parses back to the same
// kind. A kind left out of it would be reported as "missing" and could not be parsed.
constexpr std::array<std::pair<PortraitFaultKind, std::string_view>, 4> kPortraitFaultNames{{
    {PortraitFaultKind::kMissing, "missing"},
    {PortraitFaultKind::kCorrupt, "corrupt"},
    {PortraitFaultKind::kOversized, "oversized"},
    {PortraitFaultKind::kSlow, "slow"},
}};

}  // namespace

std::string_view portrait_fault_name(PortraitFaultKind kind) {
    for (const auto& [value, name] : kPortraitFaultNames) {
        if (value == kind) {
            return name;
        }
    }
    return "missing";
}

std::optional<PortraitFaultKind> parse_portrait_fault_kind(std::string_view name) {
    for (const auto& [value, known] : kPortraitFaultNames) {
        if (known == name) {
            return value;
        }
    }
    return std::nullopt;
}

void Faults::add_swap_faults(int count, const SwapFault& fault) {
    std::lock_guard lock(_lock);
    // Each use is its own copy in the queue: one fault added with count 2 and another with count 1
    // come out as first, first, second. A count of zero or less adds nothing.
    for (int i = 0; i < count; ++i) {
        _swap_faults.push_back(fault);
    }
}

std::optional<SwapFault> Faults::take_swap_fault() {
    std::lock_guard lock(_lock);
    if (_swap_faults.empty()) {
        return std::nullopt;
    }
    SwapFault fault = std::move(_swap_faults.front());
    _swap_faults.pop_front();
    return fault;
}

void Faults::set_reply(const std::string& path, CannedReply reply, std::optional<int> count) {
    std::lock_guard lock(_lock);
    // Arming a path again replaces both its reply and its count.
    _replies[path] = {std::move(reply), count};
}

std::optional<CannedReply> Faults::take_reply(const std::string& path) {
    std::lock_guard lock(_lock);
    const auto it = _replies.find(path);
    if (it == _replies.end()) {
        return std::nullopt;
    }
    // Copied rather than moved, because the entry may have to serve later requests; the copy also
    // outlives the erase below.
    CannedReply reply = it->second.reply;
    // With a count of 2, the first take leaves 1 and keeps the entry, the second reaches 0 and
    // erases it, and a third finds nothing. Without a count the entry is never used up.
    if (it->second.remaining && --*it->second.remaining <= 0) {
        _replies.erase(it);
    }
    return reply;
}

void Faults::hang(std::optional<std::chrono::milliseconds> duration, std::optional<std::string> path) {
    {
        std::lock_guard lock(_lock);
        // The deadline is fixed when the hang is armed, not per request: under a 500 ms hang, a
        // request that comes 200 ms later waits about 300 ms.
        _hang_until = duration ? Clock::now() + *duration : Clock::time_point::max();
        _hang_path = std::move(path);
    }
    // Requests already waiting look again: a hang for another path lets them go.
    _changed.notify_all();
}

void Faults::release() {
    {
        std::lock_guard lock(_lock);
        _hang_until.reset();
        _hang_path.reset();
    }
    _changed.notify_all();
}

bool Faults::wait_while_hung(const std::string& path) {
    std::unique_lock lock(_lock);
    bool waited = false;
    // All conditions are read afresh after each wake, since the hang may have been released,
    // replaced or aimed at another path meanwhile. Spurious wakes are absorbed the same way.
    while (!_shut_down && _hang_until && Clock::now() < *_hang_until &&
           (!_hang_path || *_hang_path == path)) {
        waited = true;
        // time_point::max() stands for no deadline. It gets a plain wait, as the clock arithmetic
        // inside a timed wait could overflow on so extreme a value.
        if (*_hang_until == Clock::time_point::max()) {
            _changed.wait(lock);
        } else {
            _changed.wait_until(lock, *_hang_until);
        }
    }
    return waited;
}

void Faults::truncate_next(int count) {
    std::lock_guard lock(_lock);
    // Overwrites instead of adding: 3 followed by 1 leaves one answer to cut, and 0 disarms.
    _truncate = count;
}

bool Faults::take_truncate() {
    std::lock_guard lock(_lock);
    if (_truncate <= 0) {
        return false;
    }
    --_truncate;
    return true;
}

void Faults::set_portrait_fault(PortraitFault fault) {
    std::lock_guard lock(_lock);
    _portrait_fault = std::move(fault);
}

std::optional<PortraitFault> Faults::take_portrait_fault(int id) {
    std::lock_guard lock(_lock);
    // A champion outside `ids` returns before the countdown, so requests for other pictures do not
    // use the fault up.
    if (!_portrait_fault || (_portrait_fault->ids && !_portrait_fault->ids->contains(id))) {
        return std::nullopt;
    }
    // Copied before the countdown, so the caller sees `remaining` as it was before this use, and
    // its copy survives the reset below.
    PortraitFault fault = *_portrait_fault;
    if (_portrait_fault->remaining && --*_portrait_fault->remaining <= 0) {
        _portrait_fault.reset();
    }
    return fault;
}

void Faults::set_stream_refused(bool refused) {
    std::lock_guard lock(_lock);
    _stream_refused = refused;
}

bool Faults::stream_refused() const {
    std::lock_guard lock(_lock);
    return _stream_refused;
}

void Faults::set_stream_delay(std::optional<std::chrono::milliseconds> delay) {
    std::lock_guard lock(_lock);
    _stream_delay = delay;
}

std::optional<std::chrono::milliseconds> Faults::stream_delay() const {
    std::lock_guard lock(_lock);
    return _stream_delay;
}

void Faults::set_no_welcome(bool no_welcome) {
    std::lock_guard lock(_lock);
    _no_welcome = no_welcome;
}

bool Faults::no_welcome() const {
    std::lock_guard lock(_lock);
    return _no_welcome;
}

void Faults::set_cut_on_subscribe(bool cut) {
    std::lock_guard lock(_lock);
    _cut_on_subscribe = cut;
}

bool Faults::cut_on_subscribe() const {
    std::lock_guard lock(_lock);
    return _cut_on_subscribe;
}

void Faults::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(_lock);
    const Clock::time_point until = Clock::now() + delay;
    // The predicate looks only at _shut_down, so a notification from hang, release or clear does
    // not cut the pause short.
    _changed.wait_until(lock, until, [this] { return _shut_down; });
}

void Faults::clear() {
    {
        // _shut_down is left as it is, so clearing after a shutdown does not let the waits block
        // again.
        std::lock_guard lock(_lock);
        _swap_faults.clear();
        _replies.clear();
        _hang_until.reset();
        _hang_path.reset();
        _truncate = 0;
        _portrait_fault.reset();
        _stream_refused = false;
        _stream_delay.reset();
        _no_welcome = false;
        _cut_on_subscribe = false;
    }
    _changed.notify_all();
}

void Faults::shut_down() {
    {
        std::lock_guard lock(_lock);
        // Set under the mutex, so a waiter cannot test the old value, miss the notification and
        // then sleep on.
        _shut_down = true;
    }
    _changed.notify_all();
}

nlohmann::json Faults::to_json() const {
    std::lock_guard lock(_lock);
    nlohmann::json replies = nlohmann::json::object();
    for (const auto& [path, armed] : _replies) {
        replies[path] = {
            {"status", armed.reply.status},
            {"remaining", armed.remaining ? nlohmann::json(*armed.remaining) : nlohmann::json(nullptr)}};
    }
    nlohmann::json portraits = nullptr;
    if (_portrait_fault) {
        const PortraitFault& fault = *_portrait_fault;
        portraits = {{"kind", portrait_fault_name(fault.kind)},
                     {"ms", fault.kind == PortraitFaultKind::kSlow ? nlohmann::json(fault.delay.count())
                                                                   : nlohmann::json()},
                     {"ids", fault.ids ? nlohmann::json(*fault.ids) : nlohmann::json()},
                     {"remaining", fault.remaining ? nlohmann::json(*fault.remaining) : nlohmann::json()}};
    }
    // _hang_until is not reset when its time runs out, so the clock decides here: an expired hang
    // shows `hanging` false and `hang_path` null.
    const bool hanging = _hang_until && Clock::now() < *_hang_until;
    return {{"swap_faults", _swap_faults.size()},
            {"replies", std::move(replies)},
            {"hanging", hanging},
            {"hang_path", hanging && _hang_path ? nlohmann::json(*_hang_path) : nlohmann::json(nullptr)},
            {"truncate", _truncate},
            {"portraits", std::move(portraits)},
            {"stream",
             {{"refuse", _stream_refused},
              {"delay_ms", _stream_delay ? nlohmann::json(_stream_delay->count()) : nlohmann::json(nullptr)},
              {"no_welcome", _no_welcome},
              {"cut_on_subscribe", _cut_on_subscribe}}}};
}

}  // namespace kestrova::sim
