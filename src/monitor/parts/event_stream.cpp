#include "monitor/parts/event_stream.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "lcu/wamp.h"

namespace kestrova {
namespace {

constexpr const char* kSessionUri = "/lol-champ-select/v1/session";
constexpr const char* kPhaseUri = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* kReadyCheckPhase = "ReadyCheck";

}  // namespace

EventStream::EventStream(Sockets& sockets, Listener& listener, const ClientFacts& facts, MonitorClock clock,
                         std::function<void(const std::string&)> log)
    : _sockets(sockets), _listener(listener), _facts(facts), _clock(std::move(clock)), _log(std::move(log)) {}

std::optional<SteadyTime> EventStream::next_due() const {
    if (!_facts.connected() || _facts.names_loading() || _socket) {
        return std::nullopt;
    }
    return _next_attempt.value_or(SteadyTime::min());
}

void EventStream::start_due(SteadyTime) {
    _open = false;
    _socket = _sockets.open_stream({.opened = [this] { on_open(); },
                                    .message = [this](const std::string& message) { on_message(message); },
                                    .ended = [this](const std::string&) { on_ended(); }});
    if (!_socket) {
        on_ended();
    }
}

void EventStream::forget() {
    _socket.reset();
    _open = false;
    _next_attempt.reset();
    _retry = kRetryFirst;
    _opened_at.reset();
    _last_session_event.reset();
}

bool EventStream::vouches(SteadyTime now) const {
    return _open && _last_session_event && now - *_last_session_event <= kVouchesFor;
}

void EventStream::on_open() {
    for (const char* uri : {kSessionUri, kPhaseUri}) {
        if (!_sockets.send_text(*_socket, subscribe_message(event_topic(uri)))) {
            return;  // the socket ends at the loop's next turn
        }
    }
    _open = true;
    // The wait before the next stream starts again from the first only once this one proves itself: a
    // client that closes every stream right after it subscribes gets one less and less often.
    _opened_at = _clock();
    _listener.stream_opened();
}

void EventStream::on_message(const std::string& message) {
    const std::optional<ClientEvent> event = parse_client_event(message);
    if (!event) {
        return;  // the welcome, or a message of no interest
    }
    _retry = kRetryFirst;  // a stream that carries events works
    // A failure while one event is handled ends that event's handling only, as with a read's answer.
    try {
        if (event->uri == kSessionUri) {
            if (event->kind == ClientEvent::Kind::kDelete || !event->data.is_object() ||
                event->data.empty()) {
                _listener.session_ended();
            } else {
                _last_session_event = _clock();
                _listener.session_changed(event->data);
            }
        } else if (event->uri == kPhaseUri) {
            _listener.phase_changed(event->kind != ClientEvent::Kind::kDelete &&
                                    event->data == kReadyCheckPhase);
        }
    } catch (const std::exception& error) {
        _log(std::string("监控异常: ") + error.what());
    }
}

void EventStream::on_ended() {
    if (_opened_at && _clock() - *_opened_at >= kProvenAfter) {
        _retry = kRetryFirst;
    }
    _socket.reset();
    _open = false;
    _opened_at.reset();
    _last_session_event.reset();
    _next_attempt = _clock() + _retry;
    _retry = std::min(_retry * 2, kRetryLongest);
}

}  // namespace kestrova
