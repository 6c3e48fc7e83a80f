#pragma once

// How the benchmark programs print what they measured: one line per figure, as a distribution.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrova::bench {

// Prints `values` (milliseconds) on one line after `what`: how many, the least, the median, the 90th
// percentile, the 99th from 1000 samples on, and the most.
inline void print_distribution(const std::string& what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-62s no samples\n", what.c_str());
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1,
                               static_cast<size_t>(q * static_cast<double>(values.size())))];
    };
    std::printf("%-62s n=%-5zu min %8.3f  p50 %8.3f  p90 %8.3f", what.c_str(), values.size(), values.front(),
                at(0.5), at(0.9));
    if (values.size() >= 1000) {
        std::printf("  p99 %8.3f", at(0.99));
    }
    std::printf("  max %8.3f ms\n", values.back());
}

}  // namespace kestrova::bench
