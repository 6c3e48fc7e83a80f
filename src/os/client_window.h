#pragma once
// The League client's own window, to open Kestrova's window on the screen where the player plays.
#include <optional>

namespace kestrova {

// A point on the desktop in the system's own (device) pixels.
struct DevicePoint {
    int x = 0;
    int y = 0;
};

// The centre of the client's visible top-level window (a window of a process named LeagueClientUx.exe);
// absent when there is none. Only Windows has the client; elsewhere always absent.
std::optional<DevicePoint> find_client_window_centre();

}  // namespace kestrova
