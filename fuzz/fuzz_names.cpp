// The three name sources' replies as arbitrary bytes: the client's champion summary, the cache file and
// Data Dragon's replies. Chosen by FUZZ_SOURCE at build time, one program for each.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lcu/champion_cache.h"
#include "lcu/champion_sources.h"

namespace {

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
#if FUZZ_SOURCE == 1
    const auto summary = nlohmann::json::parse(bytes, nullptr, false);
    if (const auto map = detail::parse_summary(summary)) {
        for (const auto& [id, name] : map->entries()) {
            check(id > 0 && !name.empty());
        }
    }
#elif FUZZ_SOURCE == 2
    // Whatever the reader accepts, the writer writes back to the same map.
    if (const auto map = detail::parse_cache(bytes)) {
        check(!map->empty());
        const auto again = detail::parse_cache(detail::format_cache(*map, "\r\n"));
        check(again && again->entries() == map->entries());
    }
#else
    const auto reply = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (const auto version = detail::newest_version(reply)) {
        const std::string segment = detail::percent_encode_segment(*version);
        check(segment.find_first_of("/?#@ ") == std::string::npos);
    }
    if (const auto map = detail::parse_datadragon_champions(reply)) {
        check(!map->empty());
    }
#endif
    return 0;
}
