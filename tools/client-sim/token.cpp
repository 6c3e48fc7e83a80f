#include "token.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace kestrova::sim {

std::string make_token() {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::array<unsigned char, 22> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the random number generator failed");
    }
    std::string token;
    for (const unsigned char byte : bytes) {
        // 64 divides 256, so keeping the low six bits leaves every character equally likely.
        token += kAlphabet[byte & 0x3F];
    }
    return token;
}

}  // namespace kestrova::sim
