#pragma once

// What a part of the monitor talks to, faked for tests on a clock that stands still until the test moves
// it: the requests it makes are recorded, and answered when and how the test says.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/parts/client_facts.h"
#include "monitor/parts/exchanges.h"
#include "monitor/parts/loop_part.h"

namespace kestrova::testing {

// A clock that moves only when told.
struct FakeClock {
    SteadyTime now = SteadyTime{} + std::chrono::hours(1);

    MonitorClock clock() {
        return [this] { return now; };
    }
    void advance(std::chrono::milliseconds by) { now += by; }
};

// Records each request as "GET /path", "POST /path", "ONLINE url" or "OFF LOOP", and keeps its answer
// for the test to give.
class RecordingExchanges final : public Exchanges {
  public:
    void get(const std::string& endpoint, Answer done) override {
        _record("GET " + endpoint, std::move(done));
    }
    void post(const std::string& endpoint, Answer done) override {
        _record("POST " + endpoint, std::move(done));
    }
    void fetch_online(const std::string& url, Answer done) override {
        _record("ONLINE " + url, std::move(done));
    }
    void off_loop(std::function<std::function<void()>()> work) override {
        sent.push_back("OFF LOOP");
        if (std::function<void()> then = work()) {
            then();
        }
    }

    // Answers the oldest request not yet answered.
    void answer(long status, std::string body = {}) {
        ASSERT_FALSE(_waiting.empty()) << "no request waits for an answer";
        Answer done = std::move(_waiting.front());
        _waiting.pop_front();
        HttpReply reply;
        reply.status = status;
        reply.body = std::move(body);
        done(reply);
    }
    std::size_t waiting() const { return _waiting.size(); }
    // The requests made since the last call.
    std::vector<std::string> take_sent() { return std::exchange(sent, {}); }

    std::vector<std::string> sent;

  private:
    void _record(std::string request, Answer done) {
        sent.push_back(std::move(request));
        _waiting.push_back(std::move(done));
    }
    std::deque<Answer> _waiting;
};

// The monitor's view of the client, set by the test.
struct FakeFacts final : ClientFacts {
    bool is_connected = true;
    bool is_in_champ_select = false;
    bool are_names_loading = false;
    bool does_stream_vouch = false;

    bool connected() const override { return is_connected; }
    bool in_champ_select() const override { return is_in_champ_select; }
    bool names_loading() const override { return are_names_loading; }
    bool stream_vouches(SteadyTime) const override { return does_stream_vouch; }
};

// How long from `now` until `part` is due: absent when it is not; zero when it is due now.
inline std::optional<std::chrono::milliseconds> due_in(const LoopPart& part, SteadyTime now) {
    const std::optional<SteadyTime> due = part.next_due();
    if (!due) {
        return std::nullopt;
    }
    if (*due <= now) {
        return std::chrono::milliseconds::zero();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(*due - now);
}

// Starts what `part` has due now, as the loop's pass does.
inline void start_if_due(LoopPart& part, SteadyTime now) {
    if (is_due(part, now)) {
        part.start_due(now);
    }
}

}  // namespace kestrova::testing
