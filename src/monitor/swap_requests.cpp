// The swap machine's side of the monitor: the user's clicks, the machine's reports, and its requests.
#include <algorithm>
#include <type_traits>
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

void ChampSelectMonitor::ask_for(std::int64_t champion_id) {
    _post_intent([this, champion_id] { _ask_for(champion_id); });
}

void ChampSelectMonitor::cancel() {
    _post_intent([this] { _cancel(); });
}

// The champion the row showed, looked up on the bench of now: a row drawn before the bench changed must
// not swap in whoever has taken its place.
bool ChampSelectMonitor::_ask_for(std::int64_t champion_id) {
    if (!_in_champ_select || !_bench_enabled) {
        return false;
    }
    const auto on_bench =
        std::find_if(_available_champions.begin(), _available_champions.end(),
                     [champion_id](const ChampionEntry& entry) { return entry.id == champion_id; });
    if (on_bench == _available_champions.end() || !_swaps.click(*on_bench, _clock())) {
        return false;
    }
    _report(_swaps.take_effects());
    _publish_update();
    return true;
}

bool ChampSelectMonitor::_cancel() {
    if (!_swaps.cancel()) {
        return false;
    }
    _report(_swaps.take_effects());
    _publish_update();
    return true;
}

// The state report comes before the log line of the same change, and a swap request after the line that
// announces it. Requests are sent by the loop's thread, the only one that sends.
void ChampSelectMonitor::_report(const std::vector<SwapEffect>& effects) {
    for (const SwapEffect& effect : effects) {
        std::visit(
            [this](const auto& value) {
                using Effect = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Effect, SwapStateChange>) {
                    _emit(SwapStateChanged{value.state});
                } else if constexpr (std::is_same_v<Effect, SwapLogLine>) {
                    _log(value.text);
                } else {
                    static_assert(std::is_same_v<Effect, SwapSend>);
                    _post([this, champion = value.champion, epoch = value.epoch] {
                        _send_swap(champion, epoch);
                    });
                }
            },
            effect);
    }
}

void ChampSelectMonitor::_swap_time_passes(SteadyTime now) {
    const std::optional<SteadyTime> deadline = _swaps.next_deadline();
    if (!deadline || *deadline > now) {
        return;
    }
    _swaps.time_passed(now);
    const std::vector<SwapEffect> effects = _swaps.take_effects();
    _report(effects);
    if (!effects.empty()) {
        _publish_update();  // the bench's marks change with the state
    }
}

void ChampSelectMonitor::_send_swap(const ChampionEntry& champion, std::uint64_t epoch) {
    _client_request(HttpMethod::kPost,
                    "/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion.id),
                    [this, epoch](const HttpReply& reply) { _on_swap_answer(epoch, reply); });
}

void ChampSelectMonitor::_on_swap_answer(std::uint64_t epoch, const HttpReply& reply) {
    const PostResult result = to_post_result(reply);
    _swaps.swap_answered(epoch, result.ok, result.status, failure_message(result.body), _clock());
    const std::vector<SwapEffect> effects = _swaps.take_effects();
    _report(effects);
    if (!effects.empty()) {
        _publish_update();
    }
}

}  // namespace kestrova
