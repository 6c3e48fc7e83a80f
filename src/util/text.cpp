/*
 * Small text helpers that share no state and do not depend on the locale. trim() returns a view
 * into the caller's text, which has to outlive it; split() and one_decimal() return strings of
 * their own.
 */
#include "util/text.h"

#include <charconv>

namespace kestrova {

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // Unsigned, because plain char may be signed and bytes from 0x80 up would then compare as
        // negative.
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text; checked before the loop below reads its
        // bytes.
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: E4 BD A0 goes 0x4, 0x13D, 0x4F60.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two bytes need, so
        // it is refused as overlong.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// piece.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        // After a separator at the very end, start equals the size, which substr still accepts,
        // giving the last empty piece.
        start = end + 1;
    }
}

std::string one_decimal(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the end comes from the returned pointer.
    return std::string(text, result.ptr);
}

}  // namespace kestrova
