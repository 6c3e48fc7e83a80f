#pragma once

// The transfer loop's spare connections: connect-only connections of its multi handle, on which the
// request is written and the answer read by hand, since libcurl never lends such a connection to another
// transfer. For the files of src/lcu only.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lcu/http_session.h"

namespace kestrova::detail {

class SpareConnections {
  public:
    using Id = std::uint64_t;
    using Done = std::function<void(HttpReply)>;
    using Clock = std::chrono::steady_clock;

    explicit SpareConnections(CURLM* multi);
    ~SpareConnections();
    SpareConnections(const SpareConnections&) = delete;
    SpareConnections& operator=(const SpareConnections&) = delete;

    // See `TransferLoop::open_spare`; the handshake starts at the multi handle's next drive.
    Id open(const std::string& url, const HttpOptions& options, std::function<void(std::string)> ended);
    // See `TransferLoop::start_on_spare`; `method` is "GET" or "POST".
    bool start(Id id, std::string_view method, const std::string& url, Done done,
               std::function<void()> unanswered);
    void close(Id id) { _end(id, std::nullopt); }
    // Closes every spare; nothing of theirs is reported, not even what the turn already decided.
    void close_all();

    // A handshake of the multi handle ended; false when `curl` is no spare's.
    bool connected(CURL* curl, CURLcode code);
    // The open spares' sockets, to wait on.
    std::vector<curl_waitfd> waits() const;
    // The soonest an exchange on a spare stalls for too long.
    std::optional<Clock::time_point> next_stall() const;
    // Takes what arrived on every open spare, and fails the exchanges that stalled.
    void look_all(Clock::time_point now);
    // Whether the turn decided anything to report.
    bool has_reports() const { return !_reports.empty(); }
    // Hands out what the turn decided: answers, ends, requests to send again.
    void report();
    // How many spares carry an exchange.
    std::size_t busy() const;

  private:
    struct Spare;
    void _end(Id id, std::optional<std::string> why);
    void _look(Id id, Spare& spare, Clock::time_point now);
    void _finish(Spare& spare, HttpReply reply, bool unanswered);

    CURLM* const _multi;
    std::map<Id, std::unique_ptr<Spare>> _spares;
    Id _last = 0;
    std::vector<std::function<void()>> _reports;
    // Grows at `close_all`: a report handed out after it would come from a dropped spare.
    std::uint64_t _closings = 0;
};

}  // namespace kestrova::detail
