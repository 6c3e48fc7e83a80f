/*
 * Announces the process in small files holding its id, port and token, and replaces them whole
 * when the port or token changes. Lockfiles remembers each path it has written, so that rewrite,
 * move and remove_all reach the same set, all under one lock.
 */
#include "lockfile.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kestrova::sim {
namespace {

// Writes next to the target and renames over it, so that a reader polling the lockfile sees the old
// content or the new one, never a half-written file.
void write_whole(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::filesystem::path temporary = path;
    // In the target's own folder, since a rename replaces a file atomically only within one
    // filesystem. The process id keeps two simulators from sharing a temporary file.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // Closed before the check, so that an error in flushing the last bytes is seen too.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

std::string lockfile_content(long pid, int port, const std::string& token) {
    // Process 4242 on port 50000 with token "abc" gives "LeagueClient:4242:50000:abc:https".
    return "LeagueClient:" + std::to_string(pid) + ":" + std::to_string(port) + ":" + token + ":https";
}

std::filesystem::path executable_folder() {
    std::error_code error;
    // Linux links this to the running binary, whatever the working directory.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("cannot find the executable's folder");
    }
    return exe.parent_path();
}

Lockfiles::Lockfiles(long pid, int port) : _pid(pid), _port(port) {}

Lockfiles::~Lockfiles() {
    remove_all();
}

void Lockfiles::add(const std::filesystem::path& path, const std::string& token) {
    std::lock_guard lock(_lock);
    write_whole(path, lockfile_content(_pid, _port, token));
    // Recorded only after the write succeeded; a path that failed is neither rewritten nor removed
    // later.
    _paths.push_back(path);
}

void Lockfiles::rewrite(const std::string& token) {
    std::lock_guard lock(_lock);
    for (const auto& path : _paths) {
        write_whole(path, lockfile_content(_pid, _port, token));
    }
}

void Lockfiles::move(int port, const std::string& token) {
    std::lock_guard lock(_lock);
    _port = port;
    for (const auto& path : _paths) {
        write_whole(path, lockfile_content(_pid, _port, token));
    }
}

void Lockfiles::remove_all() {
    std::lock_guard lock(_lock);
    for (const auto& path : _paths) {
        // A file already gone or not removable is passed over, which also keeps the destructor
        // from throwing.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    _paths.clear();
}

}  // namespace kestrova::sim
