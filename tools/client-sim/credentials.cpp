/*
 * Checks an HTTP Basic Authorization header against the current token. check() sorts a header into
 * missing, malformed, wrong or ok, using decode_base64() for the part after the scheme. The token
 * is read and replaced under _lock, so it can change while requests are being checked.
 */
#include "credentials.h"

#include <algorithm>
#include <cctype>

namespace kestrova::sim {

std::string_view auth_result_name(AuthResult result) {
    switch (result) {
        case AuthResult::kOk:
            return "ok";
        case AuthResult::kMissing:
            return "missing";
        case AuthResult::kMalformed:
            return "malformed";
        case AuthResult::kWrong:
            return "wrong";
    }
    return "wrong";
}

std::optional<std::string> decode_base64(std::string_view text) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    // Gathers six bits per character and emits a byte once eight are there. "cmk=" gives 28, 38
    // and 36: "r" after the second, "i" after the third, and the two bits left over are dropped.
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const size_t value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string Credentials::token() const {
    std::lock_guard lock(_lock);
    return _token;
}

void Credentials::set_token(std::string token) {
    std::lock_guard lock(_lock);
    _token = std::move(token);
}

AuthResult Credentials::check(const std::optional<std::string>& authorization) const {
    if (!authorization) {
        return AuthResult::kMissing;
    }
    const std::string& value = *authorization;
    constexpr std::string_view kScheme = "basic ";
    // The length test keeps std::equal inside the header and demands something after the scheme.
    // Only the header's side is lowercased, so kScheme must stay lowercase.
    const bool basic = value.size() > kScheme.size() &&
                       std::equal(kScheme.begin(), kScheme.end(), value.begin(), [](char a, char b) {
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
    if (!basic) {
        return AuthResult::kMalformed;
    }
    const std::optional<std::string> decoded = decode_base64(std::string_view(value).substr(kScheme.size()));
    if (!decoded || decoded->find(':') == std::string::npos) {
        return AuthResult::kMalformed;
    }
    // A wrong user name counts as kWrong too. token() takes the lock itself.
    return *decoded == "riot:" + token() ? AuthResult::kOk : AuthResult::kWrong;
}

}  // namespace kestrova::sim
