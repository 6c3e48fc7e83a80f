#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "simulator.h"

namespace kestrova::sim {

// A fixed answer: status, body bytes and content type, sent as they are.
struct CannedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

// What one bench swap request suffers.
struct SwapFault {
    // Answer this instead of the real outcome.
    std::optional<CannedReply> reply;
    // Wait this long before answering (the swap itself is decided on arrival).
    std::chrono::milliseconds answer_delay{0};
    // How the swap takes effect. Absent with a `reply`: the swap is not attempted at all.
    std::optional<SwapPlan> plan;
};

// How a champion's picture (/lol-game-data/assets/v1/champion-icons/{id}.png) goes wrong.
enum class PortraitFaultKind {
    kMissing,    // 404
    kCorrupt,    // 200 image/png with bytes that are no PNG
    kOversized,  // 200 with a valid PNG far bigger than a picture, in pixels and in bytes
    kSlow,       // the real picture, answered late
};

// "missing", "corrupt", "oversized", "slow".
std::string_view portrait_fault_name(PortraitFaultKind kind);
std::optional<PortraitFaultKind> parse_portrait_fault_kind(std::string_view name);

// What the picture requests suffer.
struct PortraitFault {
    PortraitFaultKind kind = PortraitFaultKind::kMissing;
    // For kSlow: how late the answer comes.
    std::chrono::milliseconds delay{0};
    // Only the pictures of these champions; absent: every champion's.
    std::optional<std::set<int>> ids;
    // How many more requests it shapes; absent: until cleared.
    std::optional<int> remaining;
};

// The faults the control interface arms for the HTTPS interface's next requests and for its event
// stream. Thread-safe; the waits it offers end early when the simulator shuts down.
class Faults {
  public:
    // The next `count` bench swaps get `fault`, in order after any already armed.
    void add_swap_faults(int count, const SwapFault& fault);
    std::optional<SwapFault> take_swap_fault();

    // Requests for `path` are answered with `reply`: the next `count` ones, or all until cleared.
    void set_reply(const std::string& path, CannedReply reply, std::optional<int> count);
    std::optional<CannedReply> take_reply(const std::string& path);

    // Requests (only those for `path` when given) are read but not answered for `duration`, or until
    // `release` when absent. Replaces a hang that is on.
    void hang(std::optional<std::chrono::milliseconds> duration, std::optional<std::string> path);
    void release();
    // Blocks the calling request for `path` while a hang for it lasts; true when it had to wait.
    bool wait_while_hung(const std::string& path);

    // The next `count` answers are cut short: their headers promise more body than is sent.
    void truncate_next(int count);
    bool take_truncate();

    // The picture requests get `fault` from now on; replaces the one that is on.
    void set_portrait_fault(PortraitFault fault);
    // The fault for a request of champion `id`'s picture, counted against its `remaining`; absent when
    // none applies to that champion.
    std::optional<PortraitFault> take_portrait_fault(int id);

    // The event stream's faults that last until cleared: upgrades answered 403, every event sent
    // `delay` after its change (absent: at once), streams opened without a welcome, and streams cut as
    // soon as they subscribe.
    void set_stream_refused(bool refused);
    bool stream_refused() const;
    void set_stream_delay(std::optional<std::chrono::milliseconds> delay);
    std::optional<std::chrono::milliseconds> stream_delay() const;
    void set_no_welcome(bool no_welcome);
    bool no_welcome() const;
    void set_cut_on_subscribe(bool cut);
    bool cut_on_subscribe() const;

    // Sleeps for `delay`, or less when the simulator shuts down.
    void pause(std::chrono::milliseconds delay);

    // Disarms everything and ends a hang.
    void clear();
    // Ends every wait for good, so that the servers' threads can be joined.
    void shut_down();

    // What is armed, for GET /state.
    nlohmann::json to_json() const;

  private:
    struct ArmedReply {
        CannedReply reply;
        std::optional<int> remaining;
    };

    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::deque<SwapFault> _swap_faults;
    std::map<std::string, ArmedReply> _replies;
    std::optional<Clock::time_point> _hang_until;  // time_point::max() until released
    std::optional<std::string> _hang_path;         // absent: every path hangs
    int _truncate = 0;
    std::optional<PortraitFault> _portrait_fault;
    bool _stream_refused = false;
    std::optional<std::chrono::milliseconds> _stream_delay;
    bool _no_welcome = false;
    bool _cut_on_subscribe = false;
    bool _shut_down = false;
};

}  // namespace kestrova::sim
