#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::sim {

// 8-bit RGB pixels, row by row from the top, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// `image` as a PNG file (8-bit RGB, not interlaced), with libpng. Throws std::runtime_error when libpng
// refuses it.
std::string encode_png(const RgbImage& image);

}  // namespace kestrova::sim
