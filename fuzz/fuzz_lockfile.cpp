// Arbitrary bytes as a lockfile and as a command line: parsing must never crash, and whatever port it
// accepts must never take a request (and the token with it) anywhere but 127.0.0.1, as libcurl reads the
// address.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lcu/connector.h"
#include "lcu/discovery.h"

namespace {

// Traps unless the request for `port`, if there is one at all, goes to https://127.0.0.1:<port>.
void check_stays_on_this_machine(const std::string& port) {
    const std::optional<std::string> url =
        kestrova::ClientEndpoint::of(port, "t").url("/lol-champ-select/v1/session");
    if (!url) {
        return;  // refused: no request is made
    }
    CURLU* parsed = curl_url();
    char* host = nullptr;
    char* scheme = nullptr;
    char* parsed_port = nullptr;
    const bool ok = curl_url_set(parsed, CURLUPART_URL, url->c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_PORT, &parsed_port, 0) == CURLUE_OK;
    if (!ok || std::string(host) != "127.0.0.1" || std::string(scheme) != "https" ||
        std::stol(parsed_port) != std::stol(port)) {
        __builtin_trap();
    }
    curl_free(host);
    curl_free(scheme);
    curl_free(parsed_port);
    curl_url_cleanup(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto fields = kestrova::parse_lockfile(text)) {
        check_stays_on_this_machine(fields->port);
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
    if (const auto port = kestrova::argument_value(arguments, "--app-port")) {
        check_stays_on_this_machine(*port);
    }
    return 0;
}
