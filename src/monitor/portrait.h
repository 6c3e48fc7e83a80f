#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova {

// A champion's square picture as it came: PNG bytes, at most `kMostBytes`, whose header says at most
// `kMostSide` pixels a side. The window decodes it; a picture it cannot decode is not shown.
struct Portrait {
    static constexpr std::size_t kMostBytes = 64 * 1024;
    static constexpr int kMostSide = 256;

    std::int64_t champion_id = 0;
    std::string png;

    bool operator==(const Portrait&) const = default;
};

}  // namespace kestrova
