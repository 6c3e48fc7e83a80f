// Arbitrary bytes as one message of the client's event stream, read as the monitor reads it: first joined
// from pieces cut where the input's own bytes say, then read as an event or nothing, and a session event's
// data read as a session. A readable failure is an allowed outcome; a crash, a hang, a message that does
// not come out whole or a sanitizer report is not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lcu/wamp.h"
#include "lcu/web_socket.h"
#include "monitor/session_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    // The pieces: each as long as the byte at its start says (at least one), as frames cut anywhere.
    kestrova::detail::MessageJoiner joiner;
    std::optional<std::string> joined;
    std::size_t at = 0;
    do {
        const std::size_t length = size == 0 ? 0 : std::min<std::size_t>(size - at, 1 + data[at] % 64);
        joined = joiner.add(true, message.substr(at, length), at + length == size);
        at += length;
    } while (at < size);
    if (!joined || *joined != message) {
        __builtin_trap();
    }

    const std::optional<kestrova::ClientEvent> event = kestrova::parse_client_event(message);
    if (!event) {
        return 0;
    }
    if (event->uri == "/lol-champ-select/v1/session" && event->data.is_object()) {
        try {
            const kestrova::SessionRecord record = kestrova::parse_session(event->data);
            if (record.countdown < 0) {
                __builtin_trap();
            }
        } catch (const std::runtime_error&) {
            return 0;  // containers of the wrong kind: a readable failure
        }
    }
    return 0;
}
