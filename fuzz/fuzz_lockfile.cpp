// Arbitrary bytes as a lockfile and as a command line: parsing must never crash, and whatever it
// accepts must be usable by the connector without the request leaving 127.0.0.1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lcu/connector.h"
#include "lcu/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto fields = kestrova::parse_lockfile(text)) {
        if (fields->port.find(':') != std::string::npos || fields->token.find(':') != std::string::npos) {
            __builtin_trap();
        }
    }
    // The same bytes as a command line, split at NUL bytes.
    std::vector<std::string> arguments;
    std::string current;
    for (const char c : text) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    arguments.push_back(current);
    for (const char* option : {"--app-port", "--remoting-auth-token"}) {
        if (const auto value = kestrova::LCUConnector::_argument_value(arguments, option)) {
            if (value->size() > text.size()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
