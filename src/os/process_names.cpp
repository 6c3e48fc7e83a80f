#include <algorithm>

#include "os/platform.h"

namespace kestrova {
namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreLetterCase = true;
#else
constexpr bool kNamesIgnoreLetterCase = false;
#endif

// The client's names are ASCII: only ASCII letters fold, every other byte compares as it is.
char folded(char c) {
    return kNamesIgnoreLetterCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return folded(x) == folded(y); });
}

}  // namespace

bool is_client_process_name(std::string_view name) {
    return name.size() >= kClientProcessPrefix.size() &&
           same_name(name.substr(0, kClientProcessPrefix.size()), kClientProcessPrefix);
}

bool is_client_ux_name(std::string_view name) {
    return same_name(name, kClientUxName);
}

}  // namespace kestrova
