// The monitor's life: start and stop, the poll loop, connection bookkeeping and reporting.
#include <chrono>
#include <exception>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"

namespace kestrova {

double steady_seconds() {
    // Offset by one second so that a reading is never 0.0, which stands for never.
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return 1.0 + std::chrono::duration<double>(since_epoch).count();
}

void launch_detached(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

ChampSelectMonitor::ChampSelectMonitor(std::shared_ptr<LCUConnector> lcu_,
                                       std::shared_ptr<ChampionNameMapper> name_mapper_, Clock clock,
                                       WorkerLauncher launch_worker)
    : _lcu(std::move(lcu_)),
      _name_mapper(std::move(name_mapper_)),
      _clock(std::move(clock)),
      _launch_worker(std::move(launch_worker)) {}

ChampSelectMonitor::~ChampSelectMonitor() = default;

void ChampSelectMonitor::start() {
    if (_thread && !_thread->finished->is_set()) {
        return;  // still running, perhaps still finishing a request after a stop that gave up waiting
    }
    _stop_event.clear();
    auto finished = std::make_shared<StopEvent>();
    // The thread shares ownership of the monitor (and through it the connector and the name mapper),
    // so nothing it touches is destroyed under it; detached, it never keeps the process alive.
    std::thread thread([self = shared_from_this(), finished] {
        self->_loop();
        finished->set();
    });
    _thread = ThreadHandle{thread.get_id(), finished};
    thread.detach();
}

void ChampSelectMonitor::stop() {
    _stop_event.set();
    if (_thread && _thread->id != std::this_thread::get_id()) {
        _thread->finished->wait(1.0);
    }
    _lcu->reset();
}

void ChampSelectMonitor::_loop() {
    while (!_stop_event.is_set()) {
        const double poll_started = _clock();
        try {
            _poll_once();
        } catch (const std::exception& error) {
            _log(std::string("监控异常: ") + error.what());
        } catch (...) {
            _log("监控异常: 未知错误");
        }
        _wait_for_next_poll(poll_started);
    }
}

// The wait after every poll lasts POLL_INTERVAL, or less when a swap decision falls due sooner (the
// cooldown ending, a retry, a verification deadline): the poll at that moment decides on a session one
// request old rather than up to a whole interval late. A click, a cancel or a swap's answer wakes the
// wait to look again; stop ends it.
void ChampSelectMonitor::_wait_for_next_poll(double poll_started) {
    using steady = std::chrono::steady_clock;
    const steady::time_point regular_end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                               std::chrono::duration<double>(POLL_INTERVAL));
    while (true) {
        const double regular_left = std::chrono::duration<double>(regular_end - steady::now()).count();
        const double wait = _seconds_to_next_poll(poll_started, regular_left);
        if (wait <= 0.0 || _stop_event.wait_or_wake(wait)) {
            return;
        }
    }
}

void ChampSelectMonitor::_poll_once() {
    if (!_lcu->connected() && !_lcu->connect()) {
        _mark_disconnected();
        _stop_event.wait(3.0);
        return;
    }

    if (_was_connected != true) {
        _was_connected = true;
        _log("已连接客户端 (端口: " + _lcu->port().value_or("") + ")");
        if (on_connection_change) {
            on_connection_change(true);
        }
        if (_name_mapper->name_map()->empty()) {
            if (_name_mapper->load(_lcu.get())) {
                _log("已加载 " + std::to_string(_name_mapper->name_map()->size()) + " 个英雄中文名");
            } else {
                _log("无法加载英雄中文名，将暂时显示英雄编号");
            }
        }
    }

    const GetResult session = _lcu->get("/lol-champ-select/v1/session");
    if (session.status == 0) {
        if (++_fail_count >= FAIL_THRESHOLD) {
            _log("客户端连接中断，正在重新连接...");
            _lcu->reset();
            _mark_disconnected();
            return;
        }
        _stop_event.wait(1.0);
        return;
    }
    if (session.status == 401) {
        _log("客户端认证已失效，正在重新连接...");
        _lcu->reset();
        _mark_disconnected();
        return;
    }
    _fail_count = 0;

    if (!session.data || !session.data->is_object()) {
        if (_in_champ_select) {
            _leave_champ_select();
        }
        _check_ready_check();
        _stop_event.wait(1.0);
        return;
    }

    if (!_in_champ_select) {
        _enter_champ_select();
    }
    _parse_session(*session.data);
    _tick();
    if (on_update) {
        on_update();
    }
}

void ChampSelectMonitor::_mark_disconnected() {
    _fail_count = 0;
    _ready_check_accepted = false;
    const std::optional<bool> was = std::exchange(_was_connected, false);
    if (was != false && on_connection_change) {
        on_connection_change(false);
    }
    if (_in_champ_select) {
        _leave_champ_select();
    }
}

void ChampSelectMonitor::_set_state(MonitorState new_state) {
    std::lock_guard lock(_lock);
    if (_state == new_state) {
        return;
    }
    _state = new_state;
    if (on_state_change) {
        on_state_change(new_state);
    }
}

void ChampSelectMonitor::_log(const std::string& message) {
    if (on_log) {
        on_log(message);
    }
}

}  // namespace kestrova
