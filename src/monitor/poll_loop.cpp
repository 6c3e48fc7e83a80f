// The monitor's life: start and stop, the event loop over the parts, their requests, and the connection.
#include <algorithm>
#include <exception>
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/fine_timing.h"

namespace kestrova {
namespace {

// How long the loop sleeps before `wake`: whole milliseconds, rounded up so that it never wakes just
// before the time and turns again for nothing.
std::chrono::milliseconds sleep_until(std::optional<SteadyTime> wake, SteadyTime now) {
    // With nothing due, the exchanges under way (each bounded by its own time-outs) wake the loop.
    constexpr std::chrono::milliseconds kLongest{3000};
    if (!wake) {
        return kLongest;
    }
    if (*wake <= now) {
        return std::chrono::milliseconds::zero();
    }
    return std::min(kLongest, std::chrono::ceil<std::chrono::milliseconds>(*wake - now));
}

}  // namespace

ChampSelectMonitor::ChampSelectMonitor(std::shared_ptr<LCUConnector> lcu_,
                                       std::shared_ptr<ChampionNameMapper> name_mapper_, MonitorSink sink,
                                       MonitorClock clock)
    : _lcu(std::move(lcu_)),
      _name_mapper(std::move(name_mapper_)),
      _clock(std::move(clock)),
      _sink(std::move(sink)),
      _swaps(*this, *this, _clock),
      _reads(*this, *this, *this, _clock),
      _ready_check(*this, *this, _clock, [this](const std::string& line) { _log(line); }),
      _stream(*this, *this, *this, _clock, [this](const std::string& line) { _log(line); }),
      _pictures(*this, *_name_mapper,
                [this](Portrait portrait) { _emit(PortraitArrived{std::move(portrait)}); }),
      _names(
          *this, *_name_mapper, _internet, [this](std::function<void()> job) { _post(std::move(job)); },
          [this](bool loaded) { _on_names(loaded); }),
      _spare_line(*this, *this, [this] { return _in_champ_select || _ready_check.enabled(); }),
      _parts{&_swaps, &_handed, &_reads, &_ready_check, &_stream, &_pictures, &_names, &_spare_line} {
    _internet.start();  // a loop that a test drives by hand finds it running too
}

ChampSelectMonitor::~ChampSelectMonitor() {
    _stopping = true;
    _transfers.wakeup();
    _internet.stop();
    if (_thread.joinable()) {
        // The last share of the monitor may go with the loop's own end, on its thread: that one cannot join.
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

void ChampSelectMonitor::start() {
    std::lock_guard lock(_handover);
    if (_thread.joinable()) {
        if (_loop_running) {
            return;  // still running, perhaps still finishing its turn after a stop from its own thread
        }
        _thread.join();
    }
    _stopping = false;
    _loop_running = true;
    _internet.start();
    // The thread shares ownership of the monitor (and through it the connector and the name mapper),
    // so nothing it touches is destroyed under it.
    _thread = std::thread([self = shared_from_this()] { self->_loop(); });
}

void ChampSelectMonitor::stop() {
    _stopping = true;
    _transfers.wakeup();
    std::thread loop;
    {
        std::lock_guard lock(_handover);
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
            loop = std::move(_thread);
        }
    }
    if (loop.joinable()) {
        loop.join();  // each turn is short: no exchange or look-up holds the loop
    }
    _internet.stop();
    _lcu->reset();
}

void ChampSelectMonitor::_loop() {
    while (!_stopping) {
        try {
            _run_once();
        } catch (const std::exception& error) {
            _log(std::string("监控异常: ") + error.what());
        } catch (...) {
            _log("监控异常: 未知错误");
        }
    }
    // Nothing leaves after a stop: requests under way are dropped, and jobs not yet started with them. A
    // later start begins afresh; names that were loading load again at the next connection.
    _forget_connection();
    _fine_timer.want(false);
    _handed.clear();
    _loop_running = false;
}

void ChampSelectMonitor::_run_once() {
    _start_due(_clock());
    std::optional<SteadyTime> wake = _next_wake();
    if (_stopping) {
        return;
    }
    const SteadyTime now = _clock();
    if (const std::optional<SteadyTime> fine_wake = _tune_timer(now);
        fine_wake && (!wake || *fine_wake < *wake)) {
        wake = fine_wake;
    }
    _transfers.run(sleep_until(wake, now));
}

// The fine timer tick for the last second before a waiting swap is due (the cooldown's end or a retry);
// when to wake to take it in time.
std::optional<SteadyTime> ChampSelectMonitor::_tune_timer(SteadyTime now) {
    std::optional<SteadyTime> deadline;
    if (_swaps.machine().state() == SwapState::kPending) {
        deadline = _swaps.machine().next_deadline();
    }
    _fine_timer.want(wants_fine_timer(deadline, now));
    return fine_timer_wake(deadline, now);
}

void ChampSelectMonitor::_start_due(SteadyTime now) {
    if (_stopping) {
        return;  // nothing starts once a stop is asked, not even what came due in this turn
    }
    for (LoopPart* part : _parts) {
        if (is_due(*part, now)) {
            part->start_due(now);
        }
    }
}

std::optional<SteadyTime> ChampSelectMonitor::_next_wake() const {
    return earliest_due(_parts);
}

void ChampSelectMonitor::_post(std::function<void()> job) {
    _handed.post_job(std::move(job));
    _transfers.wakeup();
}

void ChampSelectMonitor::_post_intent(std::function<void()> intent) {
    _handed.post_intent(std::move(intent));
    _transfers.wakeup();
}

void ChampSelectMonitor::_emit(MonitorEvent event) {
    if (_sink) {
        _sink(std::move(event));
    }
}

void ChampSelectMonitor::_publish_update() {
    _emit(StateUpdated{_snapshot()});
}

void ChampSelectMonitor::get(const std::string& endpoint, Answer done) {
    _client_request(HttpMethod::kGet, endpoint, std::move(done));
}

void ChampSelectMonitor::post(const std::string& endpoint, Answer done) {
    _client_request(HttpMethod::kPost, endpoint, std::move(done));
}

void ChampSelectMonitor::_client_request(HttpMethod method, const std::string& endpoint, Answer done) {
    const std::optional<ClientEndpoint> client = _lcu->endpoint();
    const std::optional<std::string> url = client ? client->url(endpoint) : std::nullopt;
    if (!url) {
        HttpReply reply;
        reply.error = !client ? "客户端未连接" : HttpSession::malformed_address_error();
        done(std::move(reply));
        return;
    }
    if (_stopping) {
        return;
    }
    if (method == HttpMethod::kPost && _transfers.size() > 0 && _send_on_spare(*url, client->options, done)) {
        return;
    }
    _transfers.start(method, *url, client->options, _on_loop(std::move(done)));
}

bool ChampSelectMonitor::_send_on_spare(const std::string& url, const HttpOptions& options,
                                        const Answer& done) {
    const std::optional<TransferLoop::SpareId> spare = _spare_line.spare();
    // Closed unanswered as it went, it goes again as any other request does.
    const auto again = [this, link = _link, url, options, done] {
        if (link == _link && !_stopping) {
            _transfers.start(HttpMethod::kPost, url, options, _on_loop(done));
        }
    };
    return spare && _transfers.start_on_spare(*spare, HttpMethod::kPost, url, _on_loop(done), again);
}

TransferLoop::Done ChampSelectMonitor::_on_loop(Answer done) {
    return [this, link = _link, done = std::move(done)](HttpReply reply) {
        // An answer that comes in the turn a stop was asked in is not acted on: a ready check's would
        // send its accept after the close.
        if (link != _link || _stopping) {
            return;
        }
        if (reply.status != 0) {
            _spare_line.client_answered();
        }
        // A failure while an answer is handled (a session of the wrong shape, say) ends that answer's
        // handling only; the loop and the other answers go on.
        try {
            done(std::move(reply));
        } catch (const std::exception& error) {
            _log(std::string("监控异常: ") + error.what());
        }
    };
}

void ChampSelectMonitor::fetch_online(const std::string& url, Answer done) {
    if (_stopping) {
        return;
    }
    _internet.post([this, url, options = _name_mapper->datadragon().http_options(), link = _link,
                    done = std::move(done)]() mutable {
        _internet.request(HttpMethod::kGet, url, options,
                          [this, link, done = std::move(done)](HttpReply reply) mutable {
                              _post([this, link, done = std::move(done), reply = std::move(reply)]() mutable {
                                  if (link == _link && !_stopping) {
                                      done(std::move(reply));
                                  }
                              });
                          });
    });
}

void ChampSelectMonitor::off_loop(std::function<std::function<void()>()> work) {
    _internet.post([this, work = std::move(work), link = _link] {
        std::function<void()> then = work();
        if (then) {
            _post([this, link, then = std::move(then)] {
                if (_link == link) {
                    then();
                }
            });
        }
    });
}

std::optional<TransferLoop::SocketId> ChampSelectMonitor::open_stream(TransferLoop::SocketHandlers handlers) {
    const std::optional<ClientEndpoint> client = _lcu->endpoint();
    const std::optional<std::string> url = client ? client->stream_url() : std::nullopt;
    if (!url) {
        return std::nullopt;
    }
    // What the stream says in the turn a stop is asked in is not acted on; its end still is.
    return _transfers.open_socket(
        *url, client->options, "wamp",
        {.opened =
             [this, opened = std::move(handlers.opened)] {
                 if (!_stopping) {
                     opened();
                 }
             },
         .message =
             [this, message = std::move(handlers.message)](const std::string& text) {
                 if (!_stopping) {
                     message(text);
                 }
             },
         .ended = std::move(handlers.ended)});
}

bool ChampSelectMonitor::send_text(TransferLoop::SocketId socket, std::string_view text) {
    return _transfers.send_text(socket, text);
}

std::optional<TransferLoop::SpareId> ChampSelectMonitor::open_spare(std::function<void()> ended) {
    const std::optional<ClientEndpoint> client = _lcu->endpoint();
    const std::optional<std::string> url = client ? client->url("/") : std::nullopt;
    if (!url) {
        return std::nullopt;
    }
    return _transfers.open_spare(*url, client->options,
                                 [ended = std::move(ended)](const std::string&) { ended(); });
}

SessionReads::Host::Gate ChampSelectMonitor::find_client() {
    if (!_lcu->connected() && !_lcu->connect()) {
        const std::vector<std::uint32_t> unreadable = _lcu->unreadable_clients();
        _tell_unreadable(unreadable);
        _mark_disconnected(unreadable.empty() ? ConnectionStatus::kDisconnected
                                              : ConnectionStatus::kClientUnreadable);
        return Gate::kNoClient;
    }
    if (_was_connected != true) {
        _was_connected = true;
        _log("已连接客户端 (端口: " + _lcu->port().value_or("") + ")");
        _report_connection(ConnectionStatus::kConnected);
        if (_name_mapper->name_map()->empty()) {
            _names.start();  // the session is read once the names are there
            return Gate::kHeld;
        }
    }
    return Gate::kRead;
}

void ChampSelectMonitor::connection_lost(const std::string& line) {
    _log(line);
    _lcu->reset_after_failure();
    _mark_disconnected();
}

void ChampSelectMonitor::_mark_disconnected(ConnectionStatus status) {
    _forget_connection();
    _was_connected = false;
    _report_connection(status);
    if (_in_champ_select) {
        _leave_champ_select();
    }
}

void ChampSelectMonitor::_forget_connection() {
    // Answers from the old connection must not reach the new one.
    ++_link;
    _transfers.abort_all();
    for (LoopPart* part : _parts) {
        part->forget();
    }
}

void ChampSelectMonitor::_report_connection(ConnectionStatus status) {
    if (std::exchange(_connection_reported, status) != status) {
        _emit(ConnectionChanged{status});
    }
}

void ChampSelectMonitor::_tell_unreadable(const std::vector<std::uint32_t>& clients) {
    for (const std::uint32_t pid : clients) {
        if (_unreadable_told.insert(pid).second) {
            _log("已找到英雄联盟客户端，但读取其启动参数失败：请以管理员身份运行 Kestrova。");
        }
    }
}

void ChampSelectMonitor::_on_names(bool loaded) {
    if (loaded) {
        _log("已加载 " + std::to_string(_name_mapper->name_map()->size()) + " 个英雄中文名");
    } else {
        _log("无法加载英雄中文名，将暂时显示英雄编号");
    }
    _reads.read_at(_clock());
}

void ChampSelectMonitor::_log(const std::string& message) {
    _emit(LogLine{message, log_level(message)});
}

}  // namespace kestrova
