/*
 * Reads and writes frames on a WebSocket through libcurl without waiting. read_socket hands each
 * piece of data to a MessageJoiner, which the caller keeps per socket, so a message cut off by one
 * look is completed by a later one. Messages completed before the socket ended are returned along
 * with the reason.
 */
#include "lcu/web_socket.h"

#include <array>
#include <utility>

namespace kestrova::detail {

std::optional<std::string> MessageJoiner::add(bool text, std::string_view piece, bool ends) {
    if (!_in_message) {
        _in_message = true;
        // The first piece decides for the whole message; `text` is not looked at again until the
        // next one begins.
        _dropping = !text;
        _message.clear();
    }
    if (!_dropping) {
        // Checked before appending, so the buffer never exceeds the bound; a message of exactly
        // that length is kept.
        if (_message.size() + piece.size() > kLongestMessage) {
            _dropping = true;
            _message = std::string();  // the memory goes too
        } else {
            _message.append(piece);
        }
    }
    if (!ends) {
        return std::nullopt;
    }
    // Reset for dropped messages as well, so that the next piece starts a fresh message.
    _in_message = false;
    if (_dropping) {
        return std::nullopt;
    }
    return std::exchange(_message, std::string());
}

SocketRead read_socket(CURL* curl, MessageJoiner& joiner) {
    SocketRead read;
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        std::size_t received = 0;
        const curl_ws_frame* frame = nullptr;
        const CURLcode code = curl_ws_recv(curl, buffer.data(), buffer.size(), &received, &frame);
        // The normal way out: nothing more has arrived for now.
        if (code == CURLE_AGAIN) {
            return read;
        }
        if (code != CURLE_OK || frame == nullptr) {
            read.ended = code == CURLE_GOT_NOTHING ? std::string("the client closed the connection")
                                                   : std::string(curl_easy_strerror(code));
            return read;
        }
        if ((frame->flags & CURLWS_CLOSE) != 0) {
            read.ended = "the client closed the stream";
            return read;
        }
        if ((frame->flags & (CURLWS_TEXT | CURLWS_BINARY)) == 0) {
            continue;  // ping and pong: libcurl answers pings itself
        }
        // A piece ends its message when its frame is complete and is the message's last frame.
        const bool ends = frame->bytesleft == 0 && (frame->flags & CURLWS_CONT) == 0;
        // A 40 KB frame needs at least three pieces with this buffer, and only the last has
        // bytesleft 0.
        if (auto message = joiner.add((frame->flags & CURLWS_TEXT) != 0,
                                      std::string_view(buffer.data(), received), ends)) {
            read.messages.push_back(std::move(*message));
        }
    }
}

bool send_text(CURL* curl, std::string_view text) {
    std::size_t sent = 0;
    const CURLcode code = curl_ws_send(curl, text.data(), text.size(), &sent, 0, CURLWS_TEXT);
    // A partial send counts as failure, since the rest is not sent later.
    return code == CURLE_OK && sent == text.size();
}

void send_close(CURL* curl) {
    constexpr std::array<char, 2> kNormalClosure{'\x03', '\xe8'};  // 1000, in network order
    std::size_t sent = 0;
    curl_ws_send(curl, kNormalClosure.data(), kNormalClosure.size(), &sent, 0, CURLWS_CLOSE);
}

}  // namespace kestrova::detail
