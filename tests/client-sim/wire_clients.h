#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::sim::harness {

// A WebSocket client of the simulator's event stream, driven the way a test needs: TLS to
// 127.0.0.1 (any certificate), the upgrade, then a thread of its own that reads every frame into a queue.
class StreamClient {
  public:
    struct Options {
        std::optional<std::string> authorization;  // the Authorization header; absent: none
        bool asks_for_wamp = true;                 // Sec-WebSocket-Protocol: wamp
    };
    // A frame from the server.
    struct Message {
        std::string text;
        bool binary = false;
    };
    // How the stream is: still open, ended by a close frame, or cut (the connection ended without one).
    enum class End { kOpen, kClosed, kCut };

    // Connects and asks for the upgrade; `status()` tells how it went.
    StreamClient(int port, Options options);
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // The upgrade's answer: 101 when the stream is open, the refusal's status otherwise, 0 for none.
    int status() const;
    // A header of the upgrade's answer; absent when it has none.
    std::optional<std::string> header(const std::string& name) const;

    // The next frame, waiting up to `timeout`; absent when none came or the stream ended.
    std::optional<Message> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a frame.
    void send(std::string text, bool binary = false);
    // Sends a ping; whether its pong came within `timeout`. The server reads frames in order, so every
    // frame sent before has been handled by then.
    bool ping(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // [5, topic] and [6, topic], each followed by a ping, so that it is in effect on return.
    void subscribe(const std::string& topic);
    void unsubscribe(const std::string& topic);
    // Waits up to `timeout` for the stream to end; how it ended, or kOpen.
    End wait_end(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

// One HTTPS connection to the simulator's interface, kept open between requests, for what only a
// single connection shows: keep-alive and the idle limit.
class HttpsConnection {
  public:
    explicit HttpsConnection(int port);
    ~HttpsConnection();
    HttpsConnection(const HttpsConnection&) = delete;
    HttpsConnection& operator=(const HttpsConnection&) = delete;

    // An answer as it came.
    struct Response {
        int status = 0;  // 0: the connection failed
        std::string content_type;
        std::string body;
    };
    // A GET on this connection with these headers.
    Response fetch(const std::string& path, const std::map<std::string, std::string>& headers);
    // The same; the answer's status alone.
    int get(const std::string& path, const std::map<std::string, std::string>& headers) {
        return fetch(path, headers).status;
    }
    // Waits up to `timeout` for the server to close the connection; whether it did.
    bool wait_closed(std::chrono::milliseconds timeout);

  private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace kestrova::sim::harness
