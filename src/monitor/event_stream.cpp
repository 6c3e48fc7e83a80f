// The client's event stream: a WebSocket on the client's own port that announces each change of the
// session and of the game flow the moment it happens. Reading the session on its rhythm goes on as
// before; the stream only makes the monitor earlier, and a stream that is missing or breaks costs nothing
// but that.
#include <algorithm>
#include <exception>

#include "lcu/connector.h"
#include "lcu/wamp.h"
#include "monitor/champ_select_monitor.h"

namespace kestrova {
namespace {

constexpr const char* kSessionUri = "/lol-champ-select/v1/session";
constexpr const char* kPhaseUri = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* kReadyCheckPhase = "ReadyCheck";

}  // namespace

// Once connected and with the names loaded (a session shown before them would show numbers), unless a
// stream is open or on its way, or the last one failed too recently.
bool ChampSelectMonitor::_stream_due(SteadyTime now) const {
    return _was_connected == true && !_names_loading && !_stream &&
           (!_next_stream_attempt || *_next_stream_attempt <= now);
}

void ChampSelectMonitor::_open_stream() {
    const std::optional<HttpOptions> options = _lcu->session_options();
    const std::optional<std::string> url = _lcu->stream_url();
    if (!options || !url) {
        _on_stream_ended();
        return;
    }
    _stream_open = false;
    _stream = _transfers.open_socket(*url, *options, "wamp",
                                     {.opened =
                                          [this] {
                                              if (!_stopping) {
                                                  _on_stream_open();
                                              }
                                          },
                                      .message =
                                          [this](const std::string& message) {
                                              if (!_stopping) {
                                                  _on_stream_message(message);
                                              }
                                          },
                                      .ended = [this](const std::string&) { _on_stream_ended(); }});
}

void ChampSelectMonitor::_on_stream_open() {
    for (const char* uri : {kSessionUri, kPhaseUri}) {
        if (!_transfers.send_text(*_stream, subscribe_message(event_topic(uri)))) {
            return;  // the socket ends at the loop's next turn
        }
    }
    _stream_open = true;
    // The wait before the next stream starts again from the first only once this one proves itself: a
    // client that closes every stream right after it subscribes gets one less and less often.
    _stream_opened_at = _clock();
    // What changed while no stream was open has not been announced: read it now.
    _resync_wanted = true;
}

void ChampSelectMonitor::_on_stream_message(const std::string& message) {
    const std::optional<ClientEvent> event = parse_client_event(message);
    if (!event) {
        return;  // the welcome, or a message of no interest
    }
    _stream_retry = kStreamRetryFirst;  // a stream that carries events works
    // A failure while one event is handled ends that event's handling only, as with a read's answer.
    try {
        if (event->uri == kSessionUri) {
            if (event->kind == ClientEvent::Kind::kDelete || !event->data.is_object() ||
                event->data.empty()) {
                if (_in_champ_select) {
                    _leave_champ_select();
                }
            } else {
                _last_session_event = _clock();
                _apply_session(event->data);
                // Champion select's pace from now on, as when a read had found the session.
                const SteadyTime soonest = _clock() + kChampSelectInterval;
                if (_next_poll && *_next_poll > soonest) {
                    _next_poll = soonest;
                }
            }
            ++_session_events;
        } else if (event->uri == kPhaseUri) {
            const bool ready_check =
                event->kind != ClientEvent::Kind::kDelete && event->data == kReadyCheckPhase;
            if (!ready_check) {
                _ready_check_accepted = false;  // the next ready check is accepted again
                return;
            }
            if (_ready_check_under_way) {
                _ready_check_announced = true;
                return;
            }
            _next_ready_check.reset();
            if (_ready_check_due(_clock())) {
                _check_ready_check();
            }
        }
    } catch (const std::exception& error) {
        _log(std::string("监控异常: ") + error.what());
    }
}

void ChampSelectMonitor::_on_stream_ended() {
    if (_stream_opened_at && _clock() - *_stream_opened_at >= kStreamProvenAfter) {
        _stream_retry = kStreamRetryFirst;
    }
    _stream.reset();
    _stream_open = false;
    _stream_opened_at.reset();
    _last_session_event.reset();
    _next_stream_attempt = _clock() + _stream_retry;
    _stream_retry = std::min(_stream_retry * 2, kStreamRetryLongest);
}

void ChampSelectMonitor::_forget_stream() {
    _stream.reset();
    _stream_open = false;
    _next_stream_attempt.reset();
    _stream_retry = kStreamRetryFirst;
    _stream_opened_at.reset();
    _last_session_event.reset();
    _resync_wanted = false;
}

}  // namespace kestrova
