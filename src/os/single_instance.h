#pragma once
// One copy of the program per user session. Two copies would poll the client twice, accept twice, put two
// topmost windows in the same place and run two swap cooldowns, each refused while the other's runs.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrova {

// This copy's claim to be the one running, held while the object lives.
class SingleInstance {
  public:
    // Claims `name` (ASCII) for this copy; null when another copy holds it. On Windows the claim is a mutex
    // in the session's own namespace (Local\); elsewhere an exclusive lock on `name`.lock in the user's
    // runtime folder ($XDG_RUNTIME_DIR). Where the claim cannot be made at all (no runtime folder, say),
    // this copy runs unclaimed rather than not at all.
    static std::unique_ptr<SingleInstance> claim(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

  private:
    explicit SingleInstance(std::intptr_t handle) : _handle(handle) {}
    std::intptr_t _handle;  // the mutex or the file descriptor; invalid when unclaimed
};

// Marks `window` (a native window handle) as the main window of the copy that claimed `name`, for a
// second copy to find. The mark is a window property holding no data, gone with the window. Only Windows
// has such marks; elsewhere this does nothing.
void mark_main_window(std::uintptr_t window, const std::string& name);

// Restores the main window of the copy that claimed `name` if it is minimised, and brings it to the front.
// Waits up to two seconds for that copy to show it; whether it was found. Always false outside Windows.
bool bring_main_window_forward(const std::string& name);

// Tells the player who started a second copy that `text` (UTF-8): a message box on Windows, where a
// program started by a double click has no console to write to; standard error elsewhere.
void tell_already_running(const std::string& text);

}  // namespace kestrova
