#include "monitor/parts/ready_check.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/client_reply.h"
#include "lcu/json_values.h"

namespace kestrova {
namespace {

constexpr const char* kReadyCheckPath = "/lol-matchmaking/v1/ready-check";
constexpr const char* kAcceptPath = "/lol-matchmaking/v1/ready-check/accept";

}  // namespace

ReadyCheck::ReadyCheck(Exchanges& out, const ClientFacts& facts, MonitorClock clock,
                       std::function<void(const std::string&)> log)
    : _out(out), _facts(facts), _clock(std::move(clock)), _log(std::move(log)) {}

std::optional<SteadyTime> ReadyCheck::next_due() const {
    if (!_enabled || !_facts.connected() || _facts.in_champ_select() || _under_way) {
        return std::nullopt;
    }
    return _next_look.value_or(SteadyTime::min());
}

void ReadyCheck::start_due(SteadyTime) {
    _under_way = true;
    _announced = false;
    _out.get(kReadyCheckPath, [this](const HttpReply& reply) { _on_look(reply); });
}

void ReadyCheck::forget() {
    _under_way = false;
    _accepted = false;
}

void ReadyCheck::set_enabled(bool enabled) {
    _enabled = enabled;
    if (enabled) {
        _next_look.reset();  // look at once
    } else {
        _accepted = false;
    }
}

void ReadyCheck::phase_changed(bool ready_check) {
    if (!ready_check) {
        _accepted = false;  // the next ready check is accepted again
        return;
    }
    if (_under_way) {
        _announced = true;
        return;
    }
    _next_look.reset();
    const SteadyTime now = _clock();
    if (is_due(*this, now)) {
        start_due(now);
    }
}

void ReadyCheck::_on_look(const HttpReply& reply) {
    const GetResult ready_check = to_get_result(reply);
    const bool in_progress = ready_check.data && ready_check.data->is_object() &&
                             detail::member(*ready_check.data, "state") == "InProgress";
    if (!in_progress) {
        _accepted = false;  // the next ready check is accepted again
        _looked_at();
        return;
    }
    // The client keeps a ready check "InProgress" until it ends, whoever answered it; the player's own
    // answer is "playerResponse". A ready check the player accepted or declined is theirs: nothing is sent
    // for it, now or later.
    const nlohmann::json& response = detail::member(*ready_check.data, "playerResponse");
    if (!response.is_null() && response != "None") {
        _accepted = true;
    }
    if (_accepted || !_enabled) {
        _looked_at();
        return;
    }
    _out.post(kAcceptPath, [this](const HttpReply& accept) { _on_accept(accept); });
}

void ReadyCheck::_on_accept(const HttpReply& reply) {
    if (to_post_result(reply).ok) {
        _accepted = true;
        _log("已自动接受对局");
    }
    _looked_at();
}

void ReadyCheck::_looked_at() {
    _under_way = false;
    // A ready check announced while this look was under way may be newer than what it saw: look again now.
    _next_look = _clock();
    if (!std::exchange(_announced, false)) {
        *_next_look += kInterval;
    }
}

}  // namespace kestrova
