#include "lcu/datadragon.h"

#include "lcu/champion_sources.h"

namespace kestrova {

HttpOptions DataDragon::http_options() const {
    HttpOptions options;
    options.verify_peer = true;
    options.extra_ca_file = extra_ca_file;
    options.connect_timeout_s = 10;
    options.stall_timeout_s = 10;
    return options;
}

std::string DataDragon::versions_url() const {
    return base_url + "/api/versions.json";
}

std::string DataDragon::cdn_url(const std::string& version) const {
    return base_url + "/cdn/" + detail::percent_encode_segment(version);
}

}  // namespace kestrova
