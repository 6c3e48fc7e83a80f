#include "os/client_window.h"

namespace kestrova {

std::optional<DevicePoint> find_client_window_centre() {
    return std::nullopt;
}

}  // namespace kestrova
