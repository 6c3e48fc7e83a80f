/*
 * Turns the command line into an Options value, or throws std::invalid_argument for the first
 * argument it cannot accept, which main prints before exiting with 2. parse_options walks the
 * arguments once, and the two number parsers check syntax and range together, so that a value is
 * stored only when it is usable.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace kestrova::sim {
namespace {

// Both bounds are inclusive. from_chars takes no leading space or plus sign and reports overflow;
// comparing `end` refuses trailing text such as "80x". For --app-port, "70000" parses but is over
// 65535 and throws.
long long parse_integer(std::string_view name, std::string_view text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw std::invalid_argument(std::string(name) + " needs a whole number from " + std::to_string(low) +
                                    " to " + std::to_string(high) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

// A decimal number in (low, high]; `low` itself is allowed when `low_allowed`.
double parse_number(std::string_view name, const std::string& text, double low, bool low_allowed,
                    double high) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // stod throws for text without a number or out of double's range. With 0 characters used,
        // the size check below refuses any non-empty text.
        used = 0;
    }
    const bool above_low = low_allowed ? value >= low : value > low;
    // Empty text is tested by itself because its size equals `used`, both 0. stod also reads "inf"
    // and "nan", which isfinite turns away.
    if (text.empty() || used != text.size() || !std::isfinite(value) || !above_low || value > high) {
        std::ostringstream message;
        message << name << " needs a number " << (low_allowed ? "from " : "above ") << low << " up to "
                << high << ", not \"" << text << "\"";
        throw std::invalid_argument(message.str());
    }
    return value;
}

}  // namespace

// Starts from the defaults in Options. A repeated option overrides its earlier value, except
// --lockfile, which adds to a list.
Options parse_options(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inline_value;
        // Splits at the first '=', so "--lockfile=/tmp/a=b" gives the name "--lockfile" and the
        // value "/tmp/a=b". The value is copied out before the name is shortened.
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            inline_value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Advances `i` when it takes the next argument, so a branch must call it just once. That
        // argument is taken whatever it looks like: "--lockfile --manual" means a file named
        // "--manual".
        const auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(name + " needs a value");
            }
            return arguments[++i];
        };
        // Refuses "--manual=yes" rather than ignoring the value.
        const auto no_value = [&] {
            if (inline_value) {
                throw std::invalid_argument(name + " takes no value");
            }
        };

        if (name == "--app-port") {
            options.app_port = static_cast<int>(parse_integer(name, value(), 0, 65535));
        } else if (name == "--remoting-auth-token") {
            options.token = value();
            if (options.token->empty() || options.token->find(':') != std::string::npos) {
                // A colon would split the lockfile's token field in two.
                throw std::invalid_argument("--remoting-auth-token must be non-empty and without ':'");
            }
        } else if (name == "--control-port") {
            options.control_port = static_cast<int>(parse_integer(name, value(), 0, 65535));
        } else if (name == "--lockfile") {
            options.lockfiles.emplace_back(value());
        } else if (name == "--speed") {
            // Zero is refused here, while the durations below accept it.
            options.speed = parse_number(name, value(), 0, false, 1000);
        } else if (name == "--swap-cooldown") {
            const double seconds = parse_number(name, value(), 0, true, 3600);
            // Rounded to the nearest millisecond: 0.0016 seconds is 1.6 ms and becomes 2, where a
            // plain cast would give 1.
            options.swap_cooldown = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (name == "--timer-updates") {
            options.timer_updates_per_second = static_cast<int>(parse_integer(name, value(), 0, 100));
        } else if (name == "--portrait-font") {
            options.portrait_font = value();
        } else if (name == "--seed") {
            // parse_integer works in long long, so seeds end at INT64_MAX although the field is
            // unsigned.
            options.seed = static_cast<std::uint64_t>(parse_integer(name, value(), 0, INT64_MAX));
        } else if (name == "--manual") {
            no_value();
            options.manual = true;
        } else if (name == "--auto-accept") {
            no_value();
            // Sets the same field as --player-accepts-after; if both are given, the later one
            // wins.
            options.player_accepts_after = std::chrono::milliseconds(2000);
        } else if (name == "--player-accepts-after") {
            const double seconds = parse_number(name, value(), 0, true, 3600);
            options.player_accepts_after = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (name == "--help" || name == "-h") {
            // Parsing goes on, so a bad argument after --help still throws, and main reports that
            // instead of the usage text.
            options.help = true;
        } else {
            // Quotes the argument as typed, with any "=value"; `i` still points at it because
            // value() was not called.
            throw std::invalid_argument("unknown argument \"" + arguments[i] + "\" (see --help)");
        }
    }
    return options;
}

std::string usage() {
    // The defaults named in this text are not read from Options, so a change to one there or in
    // the parsing above has to be repeated here.
    return R"(client-sim: stands in for the League client's local interface (HTTPS + lockfile).

  --app-port N               HTTPS port on 127.0.0.1 (0 or absent: a free port)
  --remoting-auth-token T    the Basic-auth password (absent: a random token)
  --control-port N           plain-HTTP control port on 127.0.0.1 (0 or absent: a free port)
  --lockfile PATH            also write a lockfile at PATH (repeatable)
  --speed X                  run the flow X times faster (default 1)
  --manual                   start with the automatic flow off; drive it over the control port
  --player-accepts-after S   the player accepts a ready check after S seconds unless it was before
  --auto-accept              the same after 2 seconds
  --swap-cooldown S          seconds between two accepted bench swaps (default 5, as the client)
  --timer-updates N          in champion select, announce the session N times a second on the event
                             stream as its timer counts down, as the real client does (default 0)
  --seed N                   repeat the same flow choices
  --portrait-font PATH       the font of the champion pictures' characters (default: Noto Sans CJK)
  --help                     this text

Options with a value also take the form --name=value. SIGINT/SIGTERM stop it and remove its lockfiles.
)";
}

}  // namespace kestrova::sim
