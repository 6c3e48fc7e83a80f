#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lcu/client_endpoint.h"
#include "lcu/client_reply.h"
#include "os/platform.h"

namespace kestrova {

// Finds the League client on this machine: its lockfile first, then the client's command line. What it
// found is a `ClientEndpoint`, which whoever sends the requests takes. Never throws.
class LCUConnector {
  public:
    // Discovery lists the system's processes.
    LCUConnector();
    // Discovery takes its processes from `processes` (tests narrow it to their own children).
    explicit LCUConnector(ProcessSource processes);
    ~LCUConnector();
    LCUConnector(const LCUConnector&) = delete;
    LCUConnector& operator=(const LCUConnector&) = delete;

    // True while a client is found; safe to read from any thread.
    bool connected() const { return _connected.load(std::memory_order_acquire); }

    // Finds the client (lockfile first, then the client's command line). A lockfile counts only while
    // the process that wrote it runs.
    bool connect();
    // Forgets the client found.
    void reset();
    // `reset` for a client that did not work (it stopped answering, or refused the token). When it came
    // from a lockfile, the next `connect` reads the client's command line before that lockfile: the file
    // may be left over from a client whose process id now belongs to another process.
    void reset_after_failure();
    // The client processes that the last `connect` found running but could not read: no lockfile served,
    // and reading the command line was refused. Empty after a `connect` that found the client. Only for
    // the thread that calls `connect`.
    const std::vector<std::uint32_t>& unreadable_clients() const { return _unreadable; }

    // The client as last found; absent while not connected. Safe from any thread.
    std::optional<ClientEndpoint> endpoint() const;
    // Its port, for the log.
    std::optional<std::string> port() const;

  private:
    friend struct ConnectorAccess;  // tests

    // Discovery steps.
    bool _try_lockfile();
    // The first of `candidates` that names a client.
    bool _try_lockfiles(std::span<const std::filesystem::path> candidates);
    bool _try_process_args();
    // Publishes the client found on `port` with `token`.
    void _found(const std::string& port, const std::string& token);

    ProcessSource _processes;
    // Discovery's own memory; only the thread that calls `connect` and `reset_after_failure` touches it.
    // The lockfile the client came from (absent: the command line), the lockfile whose client failed,
    // and the client processes that refused to be read.
    std::optional<std::filesystem::path> _lockfile_in_use;
    std::optional<std::filesystem::path> _failed_lockfile;
    std::vector<std::uint32_t> _unreadable;
    mutable std::mutex _lock;
    std::optional<ClientEndpoint> _endpoint;
    std::atomic<bool> _connected{false};
};

}  // namespace kestrova
