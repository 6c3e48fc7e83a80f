// The bench swap state machine: a click becomes a target, the target becomes an attempt when the
// cooldown allows, and an attempt counts only when the session shows the champion as the user's own.
#include <algorithm>
#include <exception>

#include "lcu/connector.h"
#include "lcu/json_values.h"
#include "monitor/champ_select_monitor.h"
#include "os/text.h"

namespace kestrova {
namespace {

// The failure's text from the client's reply: "message", else "error", else "未知错误"; absent, null and
// empty values are passed over. A value that is not text (a number, an object) is written as its JSON text.
std::string failure_message(const std::optional<nlohmann::json>& body) {
    if (body) {
        for (const char* key : {"message", "error"}) {
            const nlohmann::json& value = detail::member(*body, key);
            const bool empty = value.is_null() || (value.is_structured() && value.empty()) ||
                               (value.is_string() && value.get_ref<const std::string&>().empty());
            if (!empty) {
                return value.is_string() ? value.get<std::string>() : value.dump();
            }
        }
    }
    return "未知错误";
}

bool holds(const std::vector<ChampionEntry>& bench, std::int64_t id) {
    return std::any_of(bench.begin(), bench.end(),
                       [id](const ChampionEntry& entry) { return entry.id == id; });
}

}  // namespace

bool ChampSelectMonitor::request_swap(int index) {
    std::optional<SwapJob> job;
    {
        std::lock_guard lock(_lock);
        if (!_in_champ_select || !_bench_enabled || _state == STATE_SWAPPING || index < 0 ||
            static_cast<size_t>(index) >= _available_champions.size()) {
            return false;
        }
        const ChampionEntry target = _available_champions[static_cast<size_t>(index)];
        _pending_target = target;
        _display_target = target;
        if (_is_cooldown_over()) {
            job = _prepare_swap_locked();
        } else {
            _retry_after = 0.0;
            _set_state(STATE_PENDING);
            _log("冷却中，已登记: " + target.name + " (剩 " + one_decimal(get_cooldown_remaining()) + "s)");
        }
    }
    if (job) {
        _start_swap_request(job->champion, job->epoch);
    }
    _stop_event.wake();  // the poll loop looks at its next deadline again
    return true;
}

bool ChampSelectMonitor::cancel_pending() {
    std::string name;
    {
        std::lock_guard lock(_lock);
        if (!_pending_target || _state != STATE_PENDING) {
            return false;
        }
        name = _pending_target->name;
        _pending_target.reset();
        _display_target.reset();
        _set_state(STATE_READY);
    }
    _log("已取消: " + name);
    _stop_event.wake();
    return true;
}

void ChampSelectMonitor::_tick() {
    std::optional<SwapJob> job;
    {
        std::lock_guard lock(_lock);
        const double now = _clock();
        if (_state == STATE_SWAPPING && _pending_target) {
            const ChampionEntry target = *_pending_target;
            if (_my_champion_id == target.id) {
                _last_swap_time = now;
                _display_target = target;
                _pending_target.reset();
                _swap_http_succeeded = false;
                _swapped_at = now;
                _set_state(STATE_SWAPPED);
                _log("已交换: " + target.name);
            } else if (!holds(_available_champions, target.id)) {
                // Off the bench and not the user's: a teammate took it, or the client is still moving it.
                if (!_swap_http_succeeded) {
                    _cancel_failed_swap_locked();
                    _log(target.name + " 被队友换走，交换失败");
                } else if (now >= _swap_verify_deadline) {
                    if (now - _swap_started_at < SWAP_MAX_WAIT) {
                        _swap_verify_deadline = now + SWAP_VERIFY_TIMEOUT;
                    } else {
                        _cancel_failed_swap_locked();
                        _log("交换验证超时: " + target.name + "，已取消");
                    }
                }
            } else if (now >= _swap_verify_deadline) {
                _swap_http_succeeded = false;
                _set_state(STATE_PENDING);
                _retry_after = now + RETRY_DELAY;
                _log("交换超时: " + target.name + "，0.5s 后重试");
            }
        } else if (_state == STATE_SWAPPED) {
            if (now - _swapped_at >= SWAPPED_DISPLAY_DURATION) {
                _display_target.reset();
                _set_state(STATE_READY);
            }
        } else if (_state == STATE_PENDING && _pending_target) {
            const ChampionEntry& target = *_pending_target;
            if (!holds(_available_champions, target.id) && _my_champion_id != target.id) {
                const std::string name = target.name;
                _cancel_failed_swap_locked();
                _log(name + " 被队友换走，已取消等待");
            } else if (_is_cooldown_over() && now >= _retry_after) {
                job = _prepare_swap_locked();
            }
        }
    }
    if (job) {
        _start_swap_request(job->champion, job->epoch);
    }
}

ChampSelectMonitor::SwapJob ChampSelectMonitor::_prepare_swap_locked() {
    SwapJob job{*_pending_target, ++_swap_epoch};
    const double now = _clock();
    _swap_http_succeeded = false;
    _swap_started_at = now;
    _swap_verify_deadline = now + FIRST_VERIFY_WINDOW;
    _set_state(STATE_SWAPPING);
    return job;
}

void ChampSelectMonitor::_start_swap_request(const ChampionEntry& champion, std::uint64_t epoch) {
    _log("交换中: " + champion.name + "...");
    // The worker shares ownership of the monitor and the connector: an answer that arrives after the
    // window closed still finds both alive, and the epoch makes it change nothing.
    try {
        _launch_worker(
            [self = shared_from_this(), champion, epoch] { self->_execute_swap_http(champion, epoch); });
    } catch (const std::exception&) {
        // No thread could be started (the system has none left). The attempt then counts as unanswered: its
        // 3 s window runs out and the next attempt follows, as after a request that never came back.
    }
}

void ChampSelectMonitor::_execute_swap_http(const ChampionEntry& champion, std::uint64_t epoch) {
    const PostResult result =
        _lcu->post("/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion.id));
    {
        std::lock_guard lock(_lock);
        if (!_in_champ_select || _state != STATE_SWAPPING || epoch != _swap_epoch) {
            return;  // stale: its attempt ended, a newer one began, or champion select ended
        }
        if (result.ok) {
            _swap_http_succeeded = true;
            _swap_verify_deadline = _clock() + SWAP_VERIFY_TIMEOUT;
        } else {
            _swap_http_succeeded = false;
            _set_state(STATE_PENDING);
            _retry_after = _clock() + RETRY_DELAY;
        }
    }
    _stop_event.wake();  // a new deadline or retry time
    if (!result.ok) {
        _log("交换失败(" + std::to_string(result.status) + "): " + failure_message(result.body) +
             "，0.5s 后重试");
    }
}

void ChampSelectMonitor::_cancel_failed_swap_locked() {
    _pending_target.reset();
    _display_target.reset();
    _swap_http_succeeded = false;
    _set_state(STATE_READY);
}

bool ChampSelectMonitor::_is_cooldown_over() const {
    return _last_swap_time == 0.0 || _clock() - _last_swap_time >= SWAP_COOLDOWN;
}

double ChampSelectMonitor::_seconds_to_next_poll(double poll_started, double regular) {
    std::lock_guard lock(_lock);
    std::optional<double> due;
    if (_state == STATE_PENDING && _pending_target) {
        // The attempt starts when both the cooldown and the retry delay are over.
        due = std::max(_last_swap_time == 0.0 ? 0.0 : _last_swap_time + SWAP_COOLDOWN, _retry_after);
    } else if (_state == STATE_SWAPPING) {
        due = _swap_verify_deadline;
    }
    // A decision that was due when the last poll began was that poll's to take: it never shortens a
    // wait again, so the loop cannot spin (a failing poll, say, does not take it).
    if (!due || *due <= poll_started) {
        return regular;
    }
    return std::min(regular, *due - _clock());
}

double ChampSelectMonitor::get_cooldown_remaining() const {
    if (_last_swap_time == 0.0) {
        return 0.0;
    }
    return std::max(0.0, SWAP_COOLDOWN - (_clock() - _last_swap_time));
}

}  // namespace kestrova
