// Arbitrary bytes, decoded as JSON, read as a champion-select session and shown to a fresh swap machine.
// A readable failure is an allowed outcome; a crash, a hang or a sanitizer report is not. Nothing is kept
// from one input to the next, so a saved input reproduces what it found.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "monitor/session_parser.h"
#include "monitor/swap_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto session = nlohmann::json::parse(data, data + size, nullptr, false);
    if (session.is_discarded() || !session.is_object()) {
        return 0;
    }
    kestrova::SessionRecord record;
    try {
        record = kestrova::parse_session(session);
    } catch (const std::runtime_error&) {
        return 0;  // containers of the wrong kind: a readable failure
    }
    if (record.countdown < 0) {
        __builtin_trap();
    }
    for (const std::int64_t id : record.bench) {
        if (id == 0) {
            __builtin_trap();
        }
    }

    using namespace std::chrono_literals;
    const kestrova::SteadyTime start{};
    kestrova::SwapMachine machine;
    machine.enter(start);
    machine.session_seen(record.bench, record.my_champion, start);
    if (!record.bench.empty()) {
        machine.click({record.bench.front(), "x"}, start + 1s);
        machine.session_seen(record.bench, record.my_champion, start + 2s);
        machine.time_passed(start + 10s);
    }
    for (const kestrova::SwapEffect& effect : machine.take_effects()) {
        if (const auto* send = std::get_if<kestrova::SwapSend>(&effect); send && send->champion.id == 0) {
            __builtin_trap();
        }
    }
    return 0;
}
