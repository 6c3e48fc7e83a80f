// Writing a whole file so that a reader sees the old one or the new one, never a part: a new file beside
// the target, then the platform's one-step replacement.
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>

#include "os/platform.h"

namespace kestrova {
namespace {

// A random part for the new file's name, so that two programs saving at once never write into one file.
std::string unique_suffix() {
    std::random_device device;
    const std::uint64_t value = (std::uint64_t{device()} << 32) ^ std::uint64_t{device()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = ".";
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += kHex[(value >> shift) & 0xF];
    }
    return text + ".tmp";
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    std::error_code error;
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);  // an existing folder is no error
        if (error) {
            return false;
        }
    }
    std::filesystem::path temp = target;
    temp += unique_suffix();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            return false;  // nothing was created
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (out.fail()) {
            std::filesystem::remove(temp, error);
            return false;
        }
    }
    if (!replace_file(temp, target)) {
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}

}  // namespace kestrova
