#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sim {

// What the command line asks for.
struct Options {
    // The HTTPS port; 0 picks a free one.
    int app_port = 0;
    // The remoting token; a random one when absent.
    std::optional<std::string> token;
    // The control interface's port; 0 picks a free one.
    int control_port = 0;
    // Lockfiles to write besides the one in the executable's folder.
    std::vector<std::filesystem::path> lockfiles;
    // How many times faster than the real client the flow runs.
    double speed = 1.0;
    // Start with the automatic flow off.
    bool manual = false;
    // The simulated player accepts a ready check by hand this long after it opened, unless it was
    // accepted before (a demo reaches champion select without the companion's switch). Absent: never.
    std::optional<std::chrono::milliseconds> player_accepts_after;
    // The server's own pause after each of the user's bench swaps: the real client's 5 s by default, so
    // that a companion that swaps again too early meets the refusal it would meet in a real game.
    std::chrono::milliseconds swap_cooldown{5000};
    // How many times a second the event stream announces the session again in champion select as its
    // timer counts down, as the real client does (about 4); 0: only on a change.
    int timer_updates_per_second = 0;
    // The font the champions' pictures draw their character with (Debian's fonts-noto-cjk).
    std::filesystem::path portrait_font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    // Seed for the flow's choices; random when absent.
    std::optional<std::uint64_t> seed;
    bool help = false;
};

// Reads argv[1..]. Accepts "--name value" and "--name=value" for every option with a value, as the
// client's own command line does. Throws std::invalid_argument with a readable message.
Options parse_options(const std::vector<std::string>& arguments);

// The --help text.
std::string usage();

}  // namespace kestrova::sim
