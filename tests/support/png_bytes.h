#pragma once

#include <cstdint>
#include <string>

namespace kestrova::testing {

// Bytes that begin as a PNG of `width` × `height` pixels does (the signature and the IHDR chunk), followed
// by `rest`: what the core checks of a picture. Not decodable: the window's own tests make real pictures.
inline std::string png_header(std::uint32_t width, std::uint32_t height, const std::string& rest = "") {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    const auto put = [&bytes](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    put(13);
    bytes += "IHDR";
    put(width);
    put(height);
    bytes += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, the usual methods
    put(0);                                           // a CRC nobody here checks
    return bytes + rest;
}

}  // namespace kestrova::testing
