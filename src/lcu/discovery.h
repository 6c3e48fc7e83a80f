#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/platform.h"

namespace kestrova {

// The two fields of the client's lockfile that the program reads.
struct LockfileFields {
    std::string port;
    std::string token;
};

// Reads "name:pid:port:token:protocol" (at least five fields after trimming white space at both
// ends); absent when the text is not UTF-8 or has fewer than five fields. The port's form is not
// examined here.
std::optional<LockfileFields> parse_lockfile(std::string_view content);

// The value of `option` in `arguments`: "--opt value" (the next argument, whatever it holds) or
// "--opt=value" (everything after the first "="); the first match decides. Absent when nothing matches.
std::optional<std::string> argument_value(const std::vector<std::string>& arguments, std::string_view option);

// Where lockfiles may lie, in search order and without duplicates: the folder of every running
// process whose name begins with "LeagueClient", then LOCALAPPDATA, PROGRAMFILES and PROGRAMFILES(X86)
// joined with "Riot Games/LeagueClient".
std::vector<std::filesystem::path> lockfile_candidates(const std::vector<ProcessInfo>& processes);

}  // namespace kestrova
