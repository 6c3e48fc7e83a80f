// The swap machine's side of the monitor: the user's clicks, the machine's reports, and its requests.
#include <variant>

#include "lcu/connector.h"
#include "lcu/json_values.h"
#include "monitor/champ_select_monitor.h"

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

}  // namespace

bool ChampSelectMonitor::request_swap(int index) {
    {
        std::lock_guard lock(_lock);
        if (!_in_champ_select || !_bench_enabled || index < 0 ||
            static_cast<size_t>(index) >= _available_champions.size()) {
            return false;
        }
        if (!_swaps.click(_available_champions[static_cast<size_t>(index)], _clock())) {
            return false;
        }
        _report_locked(_swaps.take_effects());
    }
    _transfers.wakeup();  // the loop sends the request, or looks at its next deadline again
    return true;
}

bool ChampSelectMonitor::cancel_pending() {
    {
        std::lock_guard lock(_lock);
        if (!_swaps.cancel()) {
            return false;
        }
        _report_locked(_swaps.take_effects());
    }
    _transfers.wakeup();
    return true;
}

// The state report comes before the log line of the same change, and a swap request after the line that
// announces it. Requests are sent by the loop's thread, the only one that sends.
void ChampSelectMonitor::_report_locked(const std::vector<SwapEffect>& effects) {
    for (const SwapEffect& effect : effects) {
        if (const auto* change = std::get_if<SwapStateChange>(&effect)) {
            if (on_state_change) {
                on_state_change(change->state);
            }
        } else if (const auto* line = std::get_if<SwapLogLine>(&effect)) {
            _log(line->text);
        } else if (const auto* send = std::get_if<SwapSend>(&effect)) {
            _inbox.push_back(
                [this, champion = send->champion, epoch = send->epoch] { _send_swap(champion, epoch); });
        }
    }
}

void ChampSelectMonitor::_swap_time_passes_locked(SteadyTime now) {
    const std::optional<SteadyTime> deadline = _swaps.next_deadline();
    if (!deadline || *deadline > now) {
        return;
    }
    _swaps.time_passed(now);
    const std::vector<SwapEffect> effects = _swaps.take_effects();
    _report_locked(effects);
    if (!effects.empty() && on_update) {
        on_update();  // the bench's marks change with the state
    }
}

void ChampSelectMonitor::_send_swap(const ChampionEntry& champion, std::uint64_t epoch) {
    _client_request(HttpMethod::kPost,
                    "/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion.id),
                    [this, epoch](const HttpReply& reply) { _on_swap_answer(epoch, reply); });
}

void ChampSelectMonitor::_on_swap_answer(std::uint64_t epoch, const HttpReply& reply) {
    const PostResult result = to_post_result(reply);
    std::lock_guard lock(_lock);
    _swaps.swap_answered(epoch, result.ok, result.status, failure_message(result.body), _clock());
    const std::vector<SwapEffect> effects = _swaps.take_effects();
    _report_locked(effects);
    if (!effects.empty() && on_update) {
        on_update();
    }
}

}  // namespace kestrova
