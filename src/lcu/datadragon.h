#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lcu/http_session.h"

namespace kestrova {

// Where Data Dragon is and how it is reached, for the names and the champions' pictures alike. A plain
// value; the program uses the defaults, tests their own server.
struct DataDragon {
    std::string base_url = "https://ddragon.leagueoflegends.com";
    // A CA bundle trusted beside the system's store.
    std::optional<std::filesystem::path> extra_ca_file;

    // Its certificate checked (against the extra bundle too, when there is one), 10 s to connect and at
    // most 10 s without progress.
    HttpOptions http_options() const;
    // The address of its version list.
    std::string versions_url() const;
    // Its folder of `version`, which comes from outside: encoded as one path segment, it cannot reach
    // another path or host.
    std::string cdn_url(const std::string& version) const;
};

}  // namespace kestrova
