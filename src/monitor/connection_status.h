#pragma once

namespace kestrova {

// What the monitor last found of the client, as its connection report tells the window.
enum class ConnectionStatus {
    // A session to the client exists.
    kConnected,
    // No client was found, or the connection was lost.
    kDisconnected,
    // A client runs, but neither a lockfile nor its command line could be read: it was started with
    // rights this program lacks (as administrator).
    kClientUnreadable,
};

}  // namespace kestrova
