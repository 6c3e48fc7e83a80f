#include "lcu/spare_connections.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lcu/curl_handle.h"
#include "lcu/reply_reader.h"

namespace kestrova::detail {
namespace {

// The server part of an address ("127.0.0.1:2999") and the rest ("/path?query"); absent when `url` is
// not an address.
struct Address {
    std::string server;
    std::string target;
};
std::optional<Address> split_address(const std::string& url) {
    CURLU* parts = curl_url();
    std::optional<Address> address;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        curl_url_get(parts, CURLUPART_QUERY, &query, 0);
        address = Address{std::string(host) + ":" + port, std::string(path)};
        if (query != nullptr) {
            address->target += std::string("?") + query;
        }
    }
    for (char* piece : {host, port, path, query}) {
        curl_free(piece);
    }
    curl_url_cleanup(parts);
    return address;
}

}  // namespace

struct SpareConnections::Spare {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    HttpOptions options;
    char error[CURL_ERROR_SIZE] = {};
    std::string unused_body;  // the connect-only handle writes none
    std::string server;
    std::function<void(std::string)> ended;
    bool open = false;
    curl_socket_t fd = CURL_SOCKET_BAD;

    // The exchange under way on it.
    struct Exchange {
        Done done;
        std::function<void()> unanswered;
        ReplyReader reader;
        Clock::time_point last_progress;
    };
    std::optional<Exchange> exchange;

    Spare() = default;
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
    ~Spare() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
    }
    Clock::duration stall_limit() const { return std::chrono::seconds(options.stall_timeout_s); }
};

SpareConnections::SpareConnections(CURLM* multi) : _multi(multi) {}

SpareConnections::~SpareConnections() {
    close_all();
}

SpareConnections::Id SpareConnections::open(const std::string& url, const HttpOptions& options,
                                            std::function<void(std::string)> ended) {
    const Id id = ++_last;
    auto owned = std::make_unique<Spare>();
    Spare& spare = *owned;
    _spares.emplace(id, std::move(owned));
    spare.ended = std::move(ended);
    spare.curl = curl_easy_init();
    const std::optional<Address> address = split_address(url);
    if (spare.curl == nullptr || _multi == nullptr || !address) {
        _end(id, !address ? HttpSession::malformed_address_error()
                          : std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
        return id;
    }
    spare.server = address->server;
    spare.options = options;
    spare.headers = prepare_handle(spare.curl, spare.options, spare.unused_body, spare.error);
    curl_easy_setopt(spare.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(spare.curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_multi_add_handle(_multi, spare.curl);
    return id;
}

bool SpareConnections::start(Id id, std::string_view method, const std::string& url, Done done,
                             std::function<void()> unanswered) {
    const auto found = _spares.find(id);
    if (found == _spares.end() || !found->second->open || found->second->exchange) {
        return false;
    }
    Spare& spare = *found->second;
    const std::optional<Address> address = split_address(url);
    if (!address || address->server != spare.server) {
        return false;
    }
    // A connection the peer closed while idle says so now, before a request is trusted to it.
    std::array<char, 256> probe{};
    std::size_t received = 0;
    const CURLcode alive = curl_easy_recv(spare.curl, probe.data(), probe.size(), &received);
    if (alive != CURLE_AGAIN) {
        _end(id, alive == CURLE_OK && received == 0 ? std::string("the peer closed the connection")
                                                    : std::string("the connection is out of step"));
        return false;
    }
    const std::string request =
        request_text(method, address->target, address->server, spare.options.user.value_or(""),
                     spare.options.password.value_or(""), spare.options.headers);
    std::size_t sent = 0;
    while (sent < request.size()) {
        std::size_t wrote = 0;
        const CURLcode code =
            curl_easy_send(spare.curl, request.data() + sent, request.size() - sent, &wrote);
        if (code != CURLE_OK) {
            // A small request on an idle connection goes whole at once; one that does not may be half
            // sent, and the connection goes with it, so that the peer never takes the half as a request.
            _end(id, std::string(curl_easy_strerror(code)));
            return false;
        }
        sent += wrote;
    }
    spare.exchange.emplace();
    spare.exchange->done = std::move(done);
    spare.exchange->unanswered = std::move(unanswered);
    spare.exchange->last_progress = Clock::now();
    return true;
}

void SpareConnections::close_all() {
    while (!_spares.empty()) {
        _end(_spares.begin()->first, std::nullopt);
    }
    _reports.clear();
    ++_closings;
}

bool SpareConnections::connected(CURL* curl, CURLcode code) {
    for (auto& [id, spare] : _spares) {
        if (spare->curl != curl || spare->open) {
            continue;
        }
        if (code != CURLE_OK) {
            _end(id, spare->error[0] != '\0' ? std::string(spare->error) : curl_easy_strerror(code));
            return true;
        }
        curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &spare->fd);
        spare->open = true;
        return true;
    }
    return false;
}

std::vector<curl_waitfd> SpareConnections::waits() const {
    std::vector<curl_waitfd> waits;
    for (const auto& [id, spare] : _spares) {
        if (spare->open && spare->fd != CURL_SOCKET_BAD) {
            waits.push_back({spare->fd, CURL_WAIT_POLLIN, 0});
        }
    }
    return waits;
}

std::optional<SpareConnections::Clock::time_point> SpareConnections::next_stall() const {
    std::optional<Clock::time_point> soonest;
    for (const auto& [id, spare] : _spares) {
        if (spare->exchange) {
            const Clock::time_point at = spare->exchange->last_progress + spare->stall_limit();
            soonest = soonest ? std::min(*soonest, at) : at;
        }
    }
    return soonest;
}

void SpareConnections::look_all(Clock::time_point now) {
    for (auto it = _spares.begin(); it != _spares.end();) {
        const Id id = it->first;
        Spare& spare = *it->second;
        ++it;  // a look may end the spare, which takes it out of the map
        if (spare.open) {
            _look(id, spare, now);
        }
    }
}

void SpareConnections::report() {
    const std::uint64_t closings = _closings;
    std::vector<std::function<void()>> reports = std::exchange(_reports, {});
    for (std::function<void()>& report : reports) {
        if (_closings != closings) {
            return;  // an earlier handler dropped every spare
        }
        report();
    }
}

std::size_t SpareConnections::busy() const {
    return static_cast<std::size_t>(std::count_if(_spares.begin(), _spares.end(), [](const auto& spare) {
        return spare.second->exchange.has_value();
    }));
}

// Closes a spare for good; `why`, when given, goes to its owner with the turn's reports.
void SpareConnections::_end(Id id, std::optional<std::string> why) {
    const auto found = _spares.find(id);
    if (found == _spares.end()) {
        return;
    }
    std::unique_ptr<Spare> spare = std::move(found->second);
    _spares.erase(found);
    curl_multi_remove_handle(_multi, spare->curl);
    if (why && spare->ended) {
        _reports.push_back([ended = std::move(spare->ended), why = std::move(*why)] { ended(why); });
    }
}

// Hands the exchange on a spare its end: `reply`, or word that the peer closed before answering anything.
void SpareConnections::_finish(Spare& spare, HttpReply reply, bool unanswered) {
    Spare::Exchange exchange = std::move(*spare.exchange);
    spare.exchange.reset();
    if (unanswered) {
        _reports.push_back(std::move(exchange.unanswered));
        return;
    }
    _reports.push_back(
        [done = std::move(exchange.done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
}

// Takes what has arrived on an open spare: its answer, or the end of its connection.
void SpareConnections::_look(Id id, Spare& spare, Clock::time_point now) {
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        std::size_t received = 0;
        const CURLcode code = curl_easy_recv(spare.curl, buffer.data(), buffer.size(), &received);
        if (code == CURLE_AGAIN) {
            break;
        }
        if (code != CURLE_OK || received == 0) {
            const std::string why =
                code == CURLE_OK ? std::string("the peer closed the connection") : curl_easy_strerror(code);
            if (spare.exchange) {
                ReplyReader& reader = spare.exchange->reader;
                const bool answered = code == CURLE_OK && reader.closed() == ReplyReader::Progress::kDone;
                HttpReply reply;
                if (answered) {
                    reply.status = reader.status();
                    reply.body = reader.body();
                } else {
                    reply.error = why;
                }
                _finish(spare, std::move(reply), !answered && reader.nothing_received());
            }
            _end(id, why);
            return;
        }
        if (!spare.exchange) {
            _end(id, "the peer sent what was not asked for");  // the connection is out of step
            return;
        }
        spare.exchange->last_progress = now;
        ReplyReader& reader = spare.exchange->reader;
        const ReplyReader::Progress progress = reader.add(std::string_view(buffer.data(), received));
        if (progress == ReplyReader::Progress::kMore) {
            continue;
        }
        HttpReply reply;
        const bool keeps = progress == ReplyReader::Progress::kDone && reader.keeps_connection();
        if (progress == ReplyReader::Progress::kDone) {
            reply.status = reader.status();
            reply.body = reader.body();
        } else {
            reply.error = "the answer could not be read";
        }
        _finish(spare, std::move(reply), false);
        if (!keeps) {
            _end(id, "the answer ended the connection");
        }
        return;
    }
    if (spare.exchange && now - spare.exchange->last_progress >= spare.stall_limit()) {
        const std::string why = "no answer within " + std::to_string(spare.options.stall_timeout_s) + " s";
        HttpReply reply;
        reply.error = why;
        _finish(spare, std::move(reply), false);
        _end(id, why);
    }
}

}  // namespace kestrova::detail
