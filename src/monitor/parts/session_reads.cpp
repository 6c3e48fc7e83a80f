#include "monitor/parts/session_reads.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/client_reply.h"

namespace kestrova {
namespace {

constexpr const char* kSessionPath = "/lol-champ-select/v1/session";

}  // namespace

SessionReads::SessionReads(Exchanges& out, Host& host, const ClientFacts& facts, MonitorClock clock)
    : _out(out), _host(host), _facts(facts), _clock(std::move(clock)) {}

std::optional<SteadyTime> SessionReads::next_due() const {
    if (_under_way || _facts.names_loading()) {
        return std::nullopt;
    }
    return _resync_wanted ? SteadyTime::min() : _next_read.value_or(SteadyTime::min());
}

void SessionReads::start_due(SteadyTime now) {
    switch (_host.find_client()) {
        case Host::Gate::kNoClient:
            _next_read = now + kSearchInterval;
            return;
        case Host::Gate::kHeld:
            return;  // the names' arrival sets the read
        case Host::Gate::kRead:
            break;
    }
    _under_way = true;
    _resync_wanted = false;
    _out.get(kSessionPath, [this, events = _session_events](const HttpReply& reply) {
        _under_way = false;
        _on_answer(reply, events);
    });
}

void SessionReads::forget() {
    _under_way = false;
    _resync_wanted = false;
    _fail_count = 0;
    _sessionless_read_excused = false;
}

void SessionReads::session_event(std::optional<SteadyTime> paced) {
    if (paced) {
        const SteadyTime soonest = *paced + kChampSelectInterval;
        if (_next_read && *_next_read > soonest) {
            _next_read = soonest;
        }
    }
    ++_session_events;
}

void SessionReads::_on_answer(const HttpReply& reply, std::uint64_t events_before) {
    const SteadyTime now = _clock();
    const GetResult session = to_get_result(reply);
    const bool vouched = _facts.stream_vouches(now);
    if (session.status == 0) {
        if (vouched) {
            _next_read = now + kFailureInterval;  // the client is there; this read only did not get through
            return;
        }
        if (++_fail_count >= kFailThreshold) {
            _host.connection_lost("客户端连接中断，正在重新连接...");
            _next_read = now + kReconnectInterval;
            return;
        }
        _next_read = now + kFailureInterval;
        return;
    }
    if (session.status == 401) {
        _host.connection_lost("客户端认证已失效，正在重新连接...");
        _next_read = now + kReconnectInterval;
        return;
    }
    _fail_count = 0;

    const bool in_champ_select = _facts.in_champ_select();
    if (events_before != _session_events) {
        // The stream told of a change after this read left: the event is as new as this answer or newer.
        _next_read = now + (in_champ_select ? kChampSelectInterval : kIdleInterval);
        return;
    }
    if (!session.data || !session.data->is_object()) {
        // The stream tells of champion select's end itself; one read that disagrees with it is not enough.
        if (in_champ_select && vouched && !std::exchange(_sessionless_read_excused, true)) {
            _next_read = now + kChampSelectInterval;
            return;
        }
        _sessionless_read_excused = false;
        if (in_champ_select) {
            _host.session_gone();
        }
        _next_read = now + kIdleInterval;
        return;
    }
    _sessionless_read_excused = false;
    // Whatever happens below, the next read follows at the champion-select pace.
    _next_read = now + kChampSelectInterval;
    _host.session_read(*session.data);
}

}  // namespace kestrova
