#pragma once

#include <string_view>

namespace kestrova {

// How a log line reads to the player, and so its colour: a success, an error, something to wait for or
// heed, or plain news.
enum class LogLevel { kSuccess, kError, kWarning, kInfo };

// The level of `message`, by the words it carries: what the program says, it says with these.
LogLevel log_level(std::string_view message);

}  // namespace kestrova
