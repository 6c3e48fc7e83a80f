#pragma once

#include <sys/socket.h>

#include <mutex>

namespace kestrova::sim {

// A connection's socket number, for ending the connection from another thread (stop, the drop fault):
// shutdown(2) wakes whatever the connection's own thread waits for, and touches none of its objects.
// The connection forgets the number before it closes the socket, so that a number the system hands out
// again is never shut down.
class SocketCutter {
  public:
    // The socket's number, once the connection has one.
    void set(int fd) {
        std::lock_guard lock(_lock);
        _fd = fd;
    }
    // Shuts the socket down for reading and writing, without a goodbye of any protocol.
    void cut() {
        std::lock_guard lock(_lock);
        if (_fd >= 0) {
            ::shutdown(_fd, SHUT_RDWR);
        }
    }
    // Called before the socket closes.
    void forget() { set(-1); }

  private:
    std::mutex _lock;
    int _fd = -1;
};

}  // namespace kestrova::sim
