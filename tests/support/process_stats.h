#pragma once

// What a running process holds, read from /proc: its threads and its resident memory.
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrova::testing {

inline std::filesystem::path proc_folder(pid_t pid) {
    return std::filesystem::path("/proc") / std::to_string(pid);
}

inline size_t thread_count(pid_t pid = getpid()) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(proc_folder(pid) / "task"),
                                             std::filesystem::directory_iterator()));
}

// VmRSS in kB; -1 when it cannot be read.
inline long resident_kb(pid_t pid = getpid()) {
    std::ifstream status(proc_folder(pid) / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace kestrova::testing
