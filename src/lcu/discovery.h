#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/platform.h"

namespace kestrova {

// The fields of the client's lockfile that the program reads.
struct LockfileFields {
    // The id of the client process that wrote the file, as written.
    std::string pid;
    std::string port;
    std::string token;
};

// Reads "name:pid:port:token:protocol" (at least five fields after trimming white space at both
// ends); absent when the text is not UTF-8 or has fewer than five fields. The port's form is not
// examined here.
std::optional<LockfileFields> parse_lockfile(std::string_view content);

// Whether the client that wrote a lockfile may still run. A client that crashed leaves its lockfile
// behind, pointing at a port where nothing listens; its process id (decimal digits) then names no
// running process. A pid field that is not a number tells nothing, and the file counts on its content;
// so does every pid under wine, which cannot see the host's processes.
bool lockfile_client_may_run(const LockfileFields& fields);

// The value of `option` in `arguments`: "--opt value" (the next argument, whatever it holds) or
// "--opt=value" (everything after the first "="); the first match decides. Absent when nothing matches.
std::optional<std::string> argument_value(const std::vector<std::string>& arguments, std::string_view option);

// Where lockfiles may lie, in search order and without duplicates: the folder of every running
// process whose name begins with "LeagueClient", then LOCALAPPDATA, PROGRAMFILES and PROGRAMFILES(X86)
// joined with "Riot Games/LeagueClient".
std::vector<std::filesystem::path> lockfile_candidates(const std::vector<ProcessInfo>& processes);

// What may be shown of the client's details, when they are printed for someone to read: the value of
// every option that ends in "token" ("--remoting-auth-token=value", or the argument after
// "--remoting-auth-token") becomes "***".
std::vector<std::string> masked_arguments(const std::vector<std::string>& arguments);
// A lockfile's content with every field after the port (the token, the protocol) as "***".
std::string masked_lockfile(std::string_view content);

}  // namespace kestrova
