#pragma once

#include <string>

namespace kestrova::sim {

// A fresh remoting token: 22 URL-safe characters (132 bits) from OpenSSL's CSPRNG, like the tokens
// the client puts in its lockfile.
std::string make_token();

}  // namespace kestrova::sim
