#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sim {

// How a request's credentials compared with the current token.
enum class AuthResult {
    kOk,
    kMissing,    // no Authorization header
    kMalformed,  // not "Basic <base64 of user:password>"
    kWrong,      // another user or password
};

// "ok", "missing", "malformed", "wrong" (as the request log shows it).
std::string_view auth_result_name(AuthResult result);

// The decoded bytes of standard base64 with padding; absent when `text` is not that.
std::optional<std::string> decode_base64(std::string_view text);

// The HTTP Basic credentials the interface accepts: user "riot" and the current token. The control
// interface can change the token while requests are being checked.
class Credentials {
  public:
    explicit Credentials(std::string token) : _token(std::move(token)) {}

    std::string token() const;
    void set_token(std::string token);
    // `authorization` is the Authorization header's value, absent when the request has none.
    AuthResult check(const std::optional<std::string>& authorization) const;

  private:
    mutable std::mutex _lock;
    std::string _token;
};

}  // namespace kestrova::sim
