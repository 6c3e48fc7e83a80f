/*
 * Turns one HTTP request into one reply. answer checks the credentials and logs the arrival, lets
 * the request hang, routes it, pauses, waits for the event streams and may mark the reply as
 * truncated before it finishes the log entry. _route, _swap and _portrait only describe the
 * outcome in a Routed, with its delay and the fault's name for the log; answer is where these take
 * effect. upgrade is shorter: a refusal finishes its log entry at once, otherwise the entry stays
 * open until upgraded is called with its log_id.
 */
#include "lcu_routes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "champions.h"
#include "rpc_error.h"

namespace kestrova::sim {
namespace {

constexpr std::string_view kSession = "/lol-champ-select/v1/session";
constexpr std::string_view kReadyCheck = "/lol-matchmaking/v1/ready-check";
constexpr std::string_view kAccept = "/lol-matchmaking/v1/ready-check/accept";
constexpr std::string_view kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";
constexpr std::string_view kSummary = "/lol-game-data/assets/v1/champion-summary.json";
constexpr std::string_view kPortraitPrefix = "/lol-game-data/assets/v1/champion-icons/";
constexpr std::string_view kPortraitSuffix = ".png";

// How long an answer waits for the events of the changes before it to be written to the streams. A
// stream whose client stopped reading must not hold the interface up for longer.
constexpr std::chrono::milliseconds kEventWriteLimit{1000};

std::string dump(const nlohmann::json& value) {
    // Replace invalid UTF-8 rather than throw: error messages may echo a request's bytes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The whole text must be a number that fits an int: "12a" stops short of the end, and too large a
// value gives a range error. Leading zeros pass, so "0103" gives 103; a swap accepts that
// spelling, while _portrait turns it down.
std::optional<int> parse_champion_id(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// HTTP header names ignore case. The casts are needed because tolower is undefined for negative
// char values other than EOF.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

LcuReply unauthorized() {
    LcuReply reply;
    reply.status = 401;
    reply.body = dump(rpc_error(401, "Unauthorized"));
    reply.asks_for_credentials = true;
    return reply;
}

}  // namespace

// The champion summary is serialised once here, so each request for it gets the same ready text.
LcuRoutes::LcuRoutes(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log,
                     EventHub& hub, Portraits& portraits)
    : _simulator(simulator),
      _faults(faults),
      _credentials(credentials),
      _log(log),
      _hub(hub),
      _portraits(portraits),
      _champion_summary(dump(champion_summary())) {}

AuthResult LcuRoutes::_check(const LcuRequest& request) const {
    std::optional<std::string> authorization;
    // The first Authorization header decides; without one, the check gets an empty optional.
    for (const auto& [name, value] : request.headers) {
        if (same_name(name, "Authorization")) {
            authorization = value;
            break;
        }
    }
    return _credentials.check(authorization);
}

long long LcuRoutes::_log_arrival(const LcuRequest& request, AuthResult auth) {
    return _log.add(request.method, request.path, request.headers, auth, request.arrived, request.connection);
}

LcuReply LcuRoutes::answer(const LcuRequest& request) {
    const AuthResult auth = _check(request);
    // Logged before the hang, so a request that is held up already shows in the log while it
    // waits.
    const long long id = _log_arrival(request, auth);

    // The hang comes before routing, so a held request is answered from the state at its release,
    // not at its arrival. It holds requests with bad credentials too.
    const bool hung = _faults.wait_while_hung(request.path);
    LcuReply reply;
    Routed routed;
    if (auth != AuthResult::kOk) {
        reply = unauthorized();
        // The 401 passes through `routed` so that the steps below treat it like other answers,
        // while asks_for_credentials stays in `reply`. As _route is skipped, such a request uses
        // up no canned reply, swap fault or portrait fault.
        routed = Routed(reply.status, reply.body);
    } else {
        routed = _route(request);
    }
    if (hung) {
        routed.fault = routed.fault.empty() ? "hang" : "hang, " + routed.fault;
    }
    // The outcome was settled in _route, so a change during this pause does not alter the answer.
    // What does reach the log late is the finish, which comes after it.
    if (routed.delay.count() > 0) {
        _faults.pause(routed.delay);
    }
    // A stream client learns of a change no later than the answer that follows it.
    _hub.wait_written(kEventWriteLimit);
    reply.status = routed.status;
    reply.body = std::move(routed.body);
    reply.content_type = std::move(routed.content_type);
    // Taken for whatever answer is next to get here, a 401 or 404 included, so these count against
    // the armed number as well.
    if (_faults.take_truncate()) {
        reply.truncated = true;
        // An empty answer has nothing to cut, so it promises a body that never comes.
        if (reply.body.size() < 2) {
            reply.body = std::string(64, ' ');
        }
        // A 204 cannot carry the body that breaks off.
        if (reply.status == 204) {
            reply.status = 200;
        }
        // Names are joined in a fixed order: a held swap with a fault whose answer is cut logs
        // "hang, swap, truncated".
        routed.fault = routed.fault.empty() ? "truncated" : routed.fault + ", truncated";
    }
    _log.finish(id, reply.status, routed.fault);
    return reply;
}

LcuRoutes::Upgrade LcuRoutes::upgrade(const LcuRequest& request) {
    const AuthResult auth = _check(request);
    Upgrade upgrade;
    upgrade.log_id = _log_arrival(request, auth);
    // Bad credentials win over an armed refusal. The 401 is logged without a fault name because it
    // is the regular answer, while the armed 403 is logged as "refuse".
    if (auth != AuthResult::kOk) {
        upgrade.refusal = unauthorized();
        _log.finish(upgrade.log_id, 401, "");
    } else if (_faults.stream_refused()) {
        upgrade.refusal = LcuReply{403, dump(rpc_error(403, "The event stream is refused.")),
                                   "application/json", false, false};
        _log.finish(upgrade.log_id, 403, "refuse");
    }
    return upgrade;
}

void LcuRoutes::upgraded(long long log_id, int status) {
    _log.finish(log_id, status, "");
}

LcuRoutes::Routed LcuRoutes::_route(const LcuRequest& request) {
    const std::string& path = request.path;
    // Looked up before the method and path are matched, so a canned reply also covers paths that
    // have no route below. The simulator is not asked: a canned reply on a swap path carries out
    // no swap and leaves the armed swap faults for later requests.
    if (auto canned = _faults.take_reply(path)) {
        Routed reply(canned->status, std::move(canned->body));
        reply.content_type = std::move(canned->content_type);
        reply.fault = "reply";
        return reply;
    }
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (get && path == kSession) {
        if (auto session = _simulator.session()) {
            return {200, dump(*session)};
        }
        return {404, dump(rpc_error(404, "No active delegate"))};
    }
    if (get && path == kReadyCheck) {
        if (auto ready_check = _simulator.ready_check()) {
            return {200, dump(*ready_check)};
        }
        return {404, dump(rpc_error(404, "Not attached to a matchmaking queue."))};
    }
    if (post && path == kAccept) {
        const Answer answer = _simulator.accept_ready_check();
        return {answer.status, answer.body ? dump(*answer.body) : std::string()};
    }
    if (post && path.starts_with(kSwapPrefix)) {
        // Parsed before _swap is called, so a malformed id does not use up a swap fault.
        if (const auto champion = parse_champion_id(std::string_view(path).substr(kSwapPrefix.size()))) {
            return _swap(*champion);
        }
        return {400, dump(rpc_error(400, "Invalid championId in " + path))};
    }
    if (get && path == kSummary) {
        return {200, _champion_summary};
    }
    if (get && path.starts_with(kPortraitPrefix)) {
        return _portrait(std::string_view(path).substr(kPortraitPrefix.size()));
    }
    // A known path with another method ends here too: a POST to the session gets this 404, not a
    // 405.
    return {404, dump(rpc_error(404, "Invalid URI format: " + request.method + " " + path))};
}

LcuRoutes::Routed LcuRoutes::_swap(int champion) {
    const std::optional<SwapFault> fault = _faults.take_swap_fault();
    if (!fault) {
        const Answer answer = _simulator.swap(champion, SwapPlan{});
        return {answer.status, answer.body ? dump(*answer.body) : std::string()};
    }
    Routed reply;
    reply.delay = fault->answer_delay;
    reply.fault = "swap";
    // The swap is skipped only when there is a reply and no plan. With a plan it follows that
    // plan, and a fault with neither, such as a bare delay, runs with the default plan.
    if (fault->plan || !fault->reply) {
        const Answer answer = _simulator.swap(champion, fault->plan.value_or(SwapPlan{}));
        reply.status = answer.status;
        reply.body = answer.body ? dump(*answer.body) : std::string();
    }
    // Replaces the simulator's whole answer but not its effect: a plan together with a 500 reply
    // lets a swap go through its plan while the client is told it failed.
    if (fault->reply) {
        reply.status = fault->reply->status;
        reply.body = fault->reply->body;
        reply.content_type = fault->reply->content_type;
    }
    return reply;
}

LcuRoutes::Routed LcuRoutes::_portrait(std::string_view file) {
    std::optional<int> champion;
    if (file.ends_with(kPortraitSuffix)) {
        const std::string_view number = file.substr(0, file.size() - kPortraitSuffix.size());
        champion = parse_champion_id(number);
        // One spelling per picture: "0103.png" names none, as "+103.png" does not.
        if (champion && std::to_string(*champion) != number) {
            champion.reset();
        }
    }
    std::optional<std::string> picture = champion ? _portraits.picture(*champion) : std::nullopt;
    // Returns before take_portrait_fault, so a request for a picture that does not exist leaves
    // the fault's count alone. Past this point `champion` is known to hold a value.
    if (!picture) {
        return {404, dump(rpc_error(404, "No champion icon " + std::string(file)))};
    }
    Routed reply(200, std::move(*picture));
    reply.content_type = "image/png";
    const std::optional<PortraitFault> fault = _faults.take_portrait_fault(*champion);
    if (!fault) {
        return reply;
    }
    reply.fault = "portrait-" + std::string(portrait_fault_name(fault->kind));
    switch (fault->kind) {
        case PortraitFaultKind::kMissing:
            // Status, body and content type all change, to match the answer for an unknown
            // picture; the log's "portrait-missing" tells the two apart.
            reply.status = 404;
            reply.body = dump(rpc_error(404, "No champion icon " + std::string(file)));
            reply.content_type = "application/json";
            break;
        case PortraitFaultKind::kCorrupt:
            reply.body = _portraits.corrupt_picture(*champion).value_or(std::string());
            break;
        case PortraitFaultKind::kOversized:
            reply.body = _portraits.oversized_picture();
            break;
        // The real picture stays in the reply; answer does the waiting, through Faults::pause, so
        // a shutdown cuts it short.
        case PortraitFaultKind::kSlow:
            reply.delay = fault->delay;
            break;
    }
    return reply;
}

}  // namespace kestrova::sim
