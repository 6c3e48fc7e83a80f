#include "monitor/parts/swap_driver.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lcu/client_reply.h"
#include "lcu/json_values.h"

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

SwapDriver::SwapDriver(Exchanges& out, Outlet& outlet, MonitorClock clock)
    : _out(out), _outlet(outlet), _clock(std::move(clock)) {}

void SwapDriver::start_due(SteadyTime now) {
    _machine.time_passed(now);
    if (report()) {
        _outlet.swap_view_changed();
    }
}

// The state report comes before the log line of the same change, and a swap request after the line that
// announces it.
bool SwapDriver::report() {
    const std::vector<SwapEffect> effects = _machine.take_effects();
    for (const SwapEffect& effect : effects) {
        std::visit(
            [this](const auto& value) {
                using Effect = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Effect, SwapStateChange>) {
                    _outlet.swap_state_changed(value.state);
                } else if constexpr (std::is_same_v<Effect, SwapLogLine>) {
                    _outlet.swap_log(value.text);
                } else {
                    static_assert(std::is_same_v<Effect, SwapSend>);
                    _outlet.later(
                        [this, champion = value.champion, epoch = value.epoch] { _send(champion, epoch); });
                }
            },
            effect);
    }
    return !effects.empty();
}

void SwapDriver::_send(const ChampionEntry& champion, std::uint64_t epoch) {
    _out.post("/lol-champ-select/v1/session/bench/swap/" + std::to_string(champion.id),
              [this, epoch](const HttpReply& reply) { _on_answer(epoch, reply); });
}

void SwapDriver::_on_answer(std::uint64_t epoch, const HttpReply& reply) {
    const PostResult result = to_post_result(reply);
    _machine.swap_answered(epoch, result.ok, result.status, failure_message(result.body), _clock());
    if (report()) {
        _outlet.swap_view_changed();
    }
}

}  // namespace kestrova
