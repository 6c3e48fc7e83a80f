// Arbitrary bytes, decoded as JSON, read as a champion-select session. A readable failure is an allowed
// outcome; a crash, a hang or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "lcu/champion_names.h"
#include "lcu/connector.h"
#include "monitor/champ_select_monitor.h"
#include "monitor_access.h"
#include "no_processes.h"

namespace {

kestrova::ChampSelectMonitor& monitor() {
    static auto instance = [] {
        auto lcu = std::make_shared<kestrova::LCUConnector>(kestrova::testing::no_processes());
        auto names = std::make_shared<kestrova::ChampionNameMapper>("/nonexistent/kestrova-fuzz/names.json");
        auto m = std::make_shared<kestrova::ChampSelectMonitor>(
            lcu, names, [] { return 1.0; }, [](std::function<void()>) {});
        kestrova::MonitorAccess::enter_champ_select(*m);
        return m;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto session = nlohmann::json::parse(data, data + size, nullptr, false);
    if (session.is_discarded() || !session.is_object()) {
        return 0;
    }
    try {
        kestrova::MonitorAccess::parse_session(monitor(), session);
    } catch (const std::runtime_error&) {
        return 0;  // containers of the wrong kind: a readable failure
    }
    const auto snapshot = monitor().get_state_snapshot();
    if (snapshot.countdown < 0) {
        __builtin_trap();
    }
    for (const auto& entry : snapshot.available_champions) {
        if (entry.id == 0) {
            __builtin_trap();
        }
    }
    monitor().request_swap(0);
    kestrova::MonitorAccess::tick(monitor());
    return 0;
}
