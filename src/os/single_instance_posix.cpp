// One copy per user: an exclusive lock on a file in the user's runtime folder, which only that user can
// write to and which the lock leaves with the process, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "os/platform.h"
#include "os/single_instance.h"

namespace kestrova {

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& name) {
    constexpr std::intptr_t kUnclaimed = -1;
    const auto folder = environment_path("XDG_RUNTIME_DIR");
    if (!folder) {
        return std::unique_ptr<SingleInstance>(new SingleInstance(kUnclaimed));
    }
    const std::filesystem::path lock_path = *folder / (name + ".lock");
    const int file = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        return std::unique_ptr<SingleInstance>(new SingleInstance(kUnclaimed));
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(file);
        if (error == EWOULDBLOCK) {
            return nullptr;
        }
        return std::unique_ptr<SingleInstance>(new SingleInstance(kUnclaimed));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(file));
}

SingleInstance::~SingleInstance() {
    if (_handle >= 0) {
        close(static_cast<int>(_handle));  // releases the lock; the file stays for the next copy
    }
}

void mark_main_window(std::uintptr_t, const std::string&) {}

bool bring_main_window_forward(const std::string&) {
    return false;
}

void tell_already_running(const std::string& text) {
    std::cerr << text << std::endl;
}

}  // namespace kestrova
