#pragma once

// Reading a WebSocket that libcurl holds open (CURLOPT_CONNECT_ONLY 2); for the files of src/lcu only.
#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::detail {

// Joins the pieces in which frames arrive into whole messages. Binary messages and messages longer
// than `kLongestMessage` are dropped whole; the stream goes on after them.
class MessageJoiner {
  public:
    // Far above any session the client sends (tens of KB), and a bound on what a broken peer can make us
    // hold.
    static constexpr std::size_t kLongestMessage = 16 * 1024 * 1024;

    // One piece of a text (or binary) message; `ends` when it completes the message. Returns the message it
    // completes, when that is text within the bound.
    std::optional<std::string> add(bool text, std::string_view piece, bool ends);

  private:
    std::string _message;
    bool _in_message = false;
    bool _dropping = false;
};

// What one look at an open socket found.
struct SocketRead {
    std::vector<std::string> messages;
    // Why the socket ended, when it did: closed by the peer, or broken.
    std::optional<std::string> ended;
};

// Takes everything that has arrived on `curl`'s socket, up to the point where more would have to wait.
SocketRead read_socket(CURL* curl, MessageJoiner& joiner);

// Sends one text message without waiting; false when it could not be sent whole.
bool send_text(CURL* curl, std::string_view text);

// Tells the peer that the socket closes (status 1000), without waiting for its answer.
void send_close(CURL* curl);

}  // namespace kestrova::detail
