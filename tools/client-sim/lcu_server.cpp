#include "lcu_server.h"

#include <sys/socket.h>

#include <charconv>
#include <stdexcept>

#include "champions.h"
#include "rpc_error.h"

namespace kestrova::sim {
namespace {

constexpr std::string_view kSession = "/lol-champ-select/v1/session";
constexpr std::string_view kReadyCheck = "/lol-matchmaking/v1/ready-check";
constexpr std::string_view kAccept = "/lol-matchmaking/v1/ready-check/accept";
constexpr std::string_view kSwapPrefix = "/lol-champ-select/v1/session/bench/swap/";
constexpr std::string_view kSummary = "/lol-game-data/assets/v1/champion-summary.json";

// httplib lists the peer's and its own address among the headers; they were never sent.
bool is_pseudo_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::string dump(const nlohmann::json& value) {
    // Replace invalid UTF-8 rather than throw: error messages may echo a request's bytes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<int> parse_champion_id(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Sends the headers of `reply` with its full Content-Length but only half of the body, then closes
// the connection: the client sees an answer that breaks off.
void send_truncated(const std::string& body_in, int status, const std::string& content_type,
                    httplib::Response& response) {
    // An empty answer has nothing to cut, so it promises a body that never comes.
    const std::string body = body_in.size() >= 2 ? body_in : std::string(64, ' ');
    const size_t sent = body.size() / 2;
    response.status = status == 204 ? 200 : status;
    response.set_content_provider(body.size(), content_type,
                                  [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset < sent) {
                                          sink.write(body.data() + offset, sent - offset);
                                      }
                                      return false;  // httplib closes the connection
                                  });
}

}  // namespace

LcuServer::LcuServer(Simulator& simulator, Faults& faults, Credentials& credentials, RequestLog& log)
    : _simulator(simulator),
      _faults(faults),
      _credentials(credentials),
      _log(log),
      _champion_summary(dump(champion_summary())),
      _identity(tls::make_self_signed()),
      _server(_identity.cert.get(), _identity.key.get()) {
    // Hanging requests and kept-alive connections each hold a thread; the default eight run out.
    _server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    _server.set_tcp_nodelay(true);
    // The companion keeps one connection for all its requests.
    _server.set_keep_alive_max_count(100000);
    // An idle kept-alive connection holds a thread and delays shutdown by up to this long.
    _server.set_keep_alive_timeout(3);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    _server.Get(".*", handler);
    _server.Post(".*", handler);
    _server.Put(".*", handler);
    _server.Patch(".*", handler);
    _server.Delete(".*", handler);
    _server.Options(".*", handler);
}

LcuServer::~LcuServer() {
    stop();
}

int LcuServer::start(int port) {
    if (!_server.is_valid()) {
        throw std::runtime_error("the HTTPS server cannot use its certificate");
    }
    const bool bound = port == 0 ? (port = _server.bind_to_any_port("127.0.0.1")) > 0
                                 : _server.bind_to_port("127.0.0.1", port);
    if (!bound) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    _thread = std::thread([this] { _server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the HTTPS server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void LcuServer::stop() {
    if (!_thread.joinable()) {
        return;
    }
    _server.stop();
    {
        // httplib lets an idle kept-alive connection hold its thread until the keep-alive time
        // runs out, which would delay the exit by seconds while a companion stays connected. Shutting
        // the sockets down wakes those threads at once. A number whose connection has closed is either
        // no socket any more (ENOTSOCK) or another of this server's connections, ending anyway.
        std::lock_guard lock(_connections_lock);
        for (const int fd : _connections) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    _thread.join();
}

void LcuServer::handle(const httplib::Request& request, httplib::Response& response) {
    // Before anything that may wait: benchmarks read the time the request reached the client.
    const RequestLog::Clock::time_point arrived = RequestLog::Clock::now();
    if (request.ssl != nullptr) {
        std::lock_guard lock(_connections_lock);
        _connections.insert(SSL_get_fd(request.ssl));
    }
    std::optional<std::string> authorization;
    if (request.has_header("Authorization")) {
        authorization = request.get_header_value("Authorization");
    }
    const AuthResult auth = _credentials.check(authorization);
    RequestLog::Headers headers;
    for (const auto& [name, value] : request.headers) {
        if (!is_pseudo_header(name)) {
            headers.emplace_back(name, value);
        }
    }
    const long long id = _log.add(request.method, request.path, std::move(headers), auth, arrived);

    const bool hung = _faults.wait_while_hung(request.path);
    Reply reply;
    if (auth != AuthResult::kOk) {
        reply = Reply(401, dump(rpc_error(401, "Unauthorized")));
        response.set_header("WWW-Authenticate", "Basic realm=\"LeagueClient\"");
    } else {
        reply = route(request);
    }
    if (hung) {
        reply.fault = reply.fault.empty() ? "hang" : "hang, " + reply.fault;
    }
    if (reply.delay.count() > 0) {
        _faults.pause(reply.delay);
    }
    if (_faults.take_truncate()) {
        send_truncated(reply.body, reply.status, reply.content_type, response);
        _log.finish(id, response.status, reply.fault.empty() ? "truncated" : reply.fault + ", truncated");
        return;
    }
    response.status = reply.status;
    if (!reply.body.empty()) {
        response.set_content(reply.body, reply.content_type);
    }
    _log.finish(id, reply.status, reply.fault);
}

LcuServer::Reply LcuServer::route(const httplib::Request& request) {
    const std::string& path = request.path;
    if (auto canned = _faults.take_reply(path)) {
        Reply reply(canned->status, std::move(canned->body));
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
        if (const auto champion = parse_champion_id(std::string_view(path).substr(kSwapPrefix.size()))) {
            return swap(*champion);
        }
        return {400, dump(rpc_error(400, "Invalid championId in " + path))};
    }
    if (get && path == kSummary) {
        return {200, _champion_summary};
    }
    return {404, dump(rpc_error(404, "Invalid URI format: " + request.method + " " + path))};
}

LcuServer::Reply LcuServer::swap(int champion) {
    const std::optional<SwapFault> fault = _faults.take_swap_fault();
    if (!fault) {
        const Answer answer = _simulator.swap(champion, SwapPlan{});
        return {answer.status, answer.body ? dump(*answer.body) : std::string()};
    }
    Reply reply;
    reply.delay = fault->answer_delay;
    reply.fault = "swap";
    if (fault->plan || !fault->reply) {
        const Answer answer = _simulator.swap(champion, fault->plan.value_or(SwapPlan{}));
        reply.status = answer.status;
        reply.body = answer.body ? dump(*answer.body) : std::string();
    }
    if (fault->reply) {
        reply.status = fault->reply->status;
        reply.body = fault->reply->body;
        reply.content_type = fault->reply->content_type;
    }
    return reply;
}

}  // namespace kestrova::sim
