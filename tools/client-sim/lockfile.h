#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::sim {

// "LeagueClient:{pid}:{port}:{token}:https", the client's lockfile format (no line end).
std::string lockfile_content(long pid, int port, const std::string& token);

// The folder of the running executable, where the client keeps its lockfile.
std::filesystem::path executable_folder();

// The lockfiles this process announces itself with. Thread-safe: the control interface rewrites them
// when the token changes while the main thread may be removing them.
class Lockfiles {
  public:
    Lockfiles(long pid, int port);
    ~Lockfiles();
    Lockfiles(const Lockfiles&) = delete;
    Lockfiles& operator=(const Lockfiles&) = delete;

    // Writes a lockfile at `path` (creating its folders) and keeps it up to date from then on.
    // Throws std::runtime_error when it cannot be written.
    void add(const std::filesystem::path& path, const std::string& token);
    // Rewrites every lockfile with `token`.
    void rewrite(const std::string& token);
    // Rewrites every lockfile with `port` and `token`, and keeps `port` from now on: the client restarted
    // on another port.
    void move(int port, const std::string& token);
    // Deletes them all; later rewrites do nothing.
    void remove_all();

  private:
    const long _pid;
    std::mutex _lock;
    int _port;
    std::vector<std::filesystem::path> _paths;
};

}  // namespace kestrova::sim
