#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim(std::string_view text);

// Every piece between occurrences of `separator`, empty pieces included.
std::vector<std::string> split(std::string_view text, char separator);

// `value` with exactly one decimal and a full stop, whatever the locale ("3.2", never "3,2").
std::string one_decimal(double value);

}  // namespace kestrova
