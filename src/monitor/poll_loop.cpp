// The monitor's life: start and stop, the event loop, the session reads, connection bookkeeping.
#include <algorithm>
#include <exception>
#include <utility>

#include "lcu/champion_names.h"
#include "lcu/champion_sources.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor/fine_timing.h"
#include "monitor/json_reply.h"
#include "monitor/session_parser.h"

namespace kestrova {
namespace {

constexpr const char* kSessionPath = "/lol-champ-select/v1/session";
constexpr const char* kSummaryPath = "/lol-game-data/assets/v1/champion-summary.json";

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
      _sink(std::move(sink)) {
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
    _transfers.abort_all();
    ++_link;
    _session_read_under_way = false;
    _ready_check_under_way = false;
    _names_loading = false;
    _forget_stream();
    _forget_portraits();
    _fine_timer.want(false);
    {
        std::lock_guard lock(_handover);
        _intents.clear();
        _inbox.clear();
    }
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
    if (_swaps.state() == SwapState::kPending) {
        deadline = _swaps.next_deadline();
    }
    _fine_timer.want(wants_fine_timer(deadline, now));
    return fine_timer_wake(deadline, now);
}

// What is due now, most urgent first: a decision of the swap machine whose time has come, the intents
// handed over by other threads (a click), then the session read, the ready check and the event stream.
void ChampSelectMonitor::_start_due(SteadyTime now) {
    if (_stopping) {
        return;  // nothing starts once a stop is asked, not even what came due in this turn
    }
    _swap_time_passes(now);
    std::vector<std::function<void()>> intents;
    {
        std::lock_guard lock(_handover);
        intents.swap(_intents);
    }
    for (auto& intent : intents) {
        intent();
    }
    // After the intents: the swap request a click decided leaves in this same turn.
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(_handover);
        jobs.swap(_inbox);
    }
    for (auto& job : jobs) {
        job();
    }
    if (!_session_read_under_way && !_names_loading &&
        (_resync_wanted || !_next_poll || *_next_poll <= now)) {
        _poll(now);
    }
    if (_ready_check_due(now)) {
        _check_ready_check();
    }
    if (_stream_due(now)) {
        _open_stream();
    }
    if (_portraits.due()) {
        _start_portraits();
    }
}

std::optional<SteadyTime> ChampSelectMonitor::_next_wake() {
    std::optional<SteadyTime> wake;
    const auto consider = [&wake](std::optional<SteadyTime> time) {
        if (time && (!wake || *time < *wake)) {
            wake = time;
        }
    };
    {
        std::lock_guard lock(_handover);
        if (!_intents.empty() || !_inbox.empty()) {
            return SteadyTime::min();
        }
    }
    consider(_swaps.next_deadline());
    if (!_session_read_under_way && !_names_loading) {
        consider(_resync_wanted ? SteadyTime::min() : _next_poll.value_or(SteadyTime::min()));
    }
    if (_ready_check_due(SteadyTime::max())) {
        consider(_next_ready_check.value_or(SteadyTime::min()));
    }
    if (_stream_due(SteadyTime::max())) {
        consider(_next_stream_attempt.value_or(SteadyTime::min()));
    }
    if (_portraits.due()) {
        consider(SteadyTime::min());
    }
    return wake;
}

void ChampSelectMonitor::_post(std::function<void()> job) {
    {
        std::lock_guard lock(_handover);
        _inbox.push_back(std::move(job));
    }
    _transfers.wakeup();
}

void ChampSelectMonitor::_post_intent(std::function<void()> intent) {
    {
        std::lock_guard lock(_handover);
        _intents.push_back(std::move(intent));
    }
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

void ChampSelectMonitor::_client_request(HttpMethod method, const std::string& endpoint,
                                         std::function<void(HttpReply)> done) {
    const std::optional<HttpOptions> options = _lcu->session_options();
    const std::optional<std::string> url = _lcu->url(endpoint);
    if (!options || !url) {
        HttpReply reply;
        reply.error = !options ? "客户端未连接" : HttpSession::malformed_address_error();
        done(std::move(reply));
        return;
    }
    _request(method, *url, *options, std::move(done));
}

void ChampSelectMonitor::_request(HttpMethod method, const std::string& url, const HttpOptions& options,
                                  std::function<void(HttpReply)> done) {
    if (_stopping) {
        return;
    }
    _transfers.start(method, url, options, [this, link = _link, done = std::move(done)](HttpReply reply) {
        // An answer that comes in the turn a stop was asked in is not acted on: a ready check's would
        // send its accept after the close.
        if (link != _link || _stopping) {
            return;
        }
        // A failure while an answer is handled (a session of the wrong shape, say) ends that answer's
        // handling only; the loop and the other answers go on.
        try {
            done(std::move(reply));
        } catch (const std::exception& error) {
            _log(std::string("监控异常: ") + error.what());
        }
    });
}

void ChampSelectMonitor::_fetch_online(const std::string& url, std::function<void(HttpReply)> done) {
    if (_stopping) {
        return;
    }
    _internet.post([this, url, options = _name_mapper->datadragon_http_options(), link = _link,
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

void ChampSelectMonitor::_poll(SteadyTime now) {
    if (!_lcu->connected() && !_lcu->connect()) {
        const std::vector<std::uint32_t> unreadable = _lcu->unreadable_clients();
        _tell_unreadable(unreadable);
        _mark_disconnected(unreadable.empty() ? ConnectionStatus::kDisconnected
                                              : ConnectionStatus::kClientUnreadable);
        _next_poll = now + kSearchInterval;
        return;
    }
    if (_was_connected != true) {
        _was_connected = true;
        _log("已连接客户端 (端口: " + _lcu->port().value_or("") + ")");
        _report_connection(ConnectionStatus::kConnected);
        if (_name_mapper->name_map()->empty()) {
            _load_names();  // the session is read once the names are there
            return;
        }
    }
    _session_read_under_way = true;
    _resync_wanted = false;
    _client_request(HttpMethod::kGet, kSessionPath, [this, events = _session_events](const HttpReply& reply) {
        _session_read_under_way = false;
        _on_session(reply, events);
    });
}

void ChampSelectMonitor::_on_session(const HttpReply& reply, std::uint64_t events_before) {
    const SteadyTime now = _clock();
    const GetResult session = to_get_result(reply);
    const bool vouched = _stream_vouches(now);
    if (session.status == 0) {
        if (vouched) {
            _next_poll = now + kFailureInterval;  // the client is there; this read only did not get through
            return;
        }
        if (++_fail_count >= kFailThreshold) {
            _log("客户端连接中断，正在重新连接...");
            _lcu->reset_after_failure();
            _mark_disconnected();
            _next_poll = now + kReconnectInterval;
            return;
        }
        _next_poll = now + kFailureInterval;
        return;
    }
    if (session.status == 401) {
        _log("客户端认证已失效，正在重新连接...");
        _lcu->reset_after_failure();
        _mark_disconnected();
        _next_poll = now + kReconnectInterval;
        return;
    }
    _fail_count = 0;

    if (events_before != _session_events) {
        // The stream told of a change after this read left: the event is as new as this answer or newer.
        _next_poll = now + (_in_champ_select ? kChampSelectInterval : kIdleInterval);
        return;
    }
    if (!session.data || !session.data->is_object()) {
        // The stream tells of champion select's end itself; one read that disagrees with it is not enough.
        if (_in_champ_select && vouched && !std::exchange(_sessionless_read_excused, true)) {
            _next_poll = now + kChampSelectInterval;
            return;
        }
        _sessionless_read_excused = false;
        if (_in_champ_select) {
            _leave_champ_select();
        }
        _next_poll = now + kIdleInterval;
        return;
    }
    _sessionless_read_excused = false;
    // Whatever happens below, the next read follows at the champion-select pace.
    _next_poll = now + kChampSelectInterval;
    _apply_session(*session.data);
}

bool ChampSelectMonitor::_stream_vouches(SteadyTime now) const {
    return _stream_open && _last_session_event && now - *_last_session_event <= kStreamVouchesFor;
}

void ChampSelectMonitor::_apply_session(const nlohmann::json& session) {
    if (!_in_champ_select) {
        _enter_champ_select();
    }
    const SessionRecord record = parse_session(session);
    _store_session(record);
    _publish_update();
    _portraits.want(record.bench, record.my_champion);
}

void ChampSelectMonitor::_mark_disconnected(ConnectionStatus status) {
    _fail_count = 0;
    _ready_check_accepted = false;
    // Answers from the old connection must not reach the new one.
    ++_link;
    _transfers.abort_all();
    _session_read_under_way = false;
    _ready_check_under_way = false;
    _names_loading = false;
    _forget_stream();
    _forget_portraits();
    _was_connected = false;
    _report_connection(status);
    if (_in_champ_select) {
        _leave_champ_select();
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

// The client's own names first, as an exchange of the loop; when it gives none, the cache and then Data
// Dragon on the internet loop, so that the client's loop never waits for the disk or the internet.
void ChampSelectMonitor::_load_names() {
    _names_loading = true;
    _client_request(HttpMethod::kGet, kSummaryPath, [this](const HttpReply& reply) {
        const GetResult summary = to_get_result(reply);
        if (summary.data && _name_mapper->load_from_summary(*summary.data)) {
            _on_names(true);
            return;
        }
        _load_names_offline();
    });
}

void ChampSelectMonitor::_load_names_offline() {
    const HttpOptions options = _name_mapper->datadragon_http_options();
    _internet.post([this, options] {
        if (_name_mapper->load_cache()) {
            _names_found(true);
            return;
        }
        _internet.request(
            HttpMethod::kGet, _name_mapper->datadragon_versions_url(), options,
            [this, options](HttpReply reply) {
                const auto versions = json_reply(reply);
                const auto version = versions ? detail::newest_version(*versions) : std::nullopt;
                if (!version) {
                    _names_found(false);
                    return;
                }
                _internet.request(HttpMethod::kGet,
                                  _name_mapper->datadragon_cdn_url(*version) + "/data/zh_CN/champion.json",
                                  options, [this, version = *version](HttpReply champions) {
                                      const auto names = json_reply(champions);
                                      _names_found(names && _name_mapper->take_datadragon(*names, version));
                                  });
            });
    });
}

// On the internet loop: what the load found goes to the client's loop, where a load still waited for
// takes it (an earlier connection's serves the next one's).
void ChampSelectMonitor::_names_found(bool loaded) {
    _post([this, loaded] {
        if (_names_loading) {
            _on_names(loaded);
        }
    });
}

void ChampSelectMonitor::_on_names(bool loaded) {
    _names_loading = false;
    if (loaded) {
        _log("已加载 " + std::to_string(_name_mapper->name_map()->size()) + " 个英雄中文名");
    } else {
        _log("无法加载英雄中文名，将暂时显示英雄编号");
    }
    _next_poll = _clock();
}

void ChampSelectMonitor::_log(const std::string& message) {
    _emit(LogLine{message, log_level(message)});
}

}  // namespace kestrova
