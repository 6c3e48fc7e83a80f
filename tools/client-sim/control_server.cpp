#include "control_server.h"

#include <stdexcept>

#include "champions.h"
#include "token.h"

namespace kestrova::sim {
namespace {

using std::chrono::milliseconds;

// A command whose body does not fit; answered with 400.
struct BadCommand : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Absent and null both give nullopt, so each caller picks between a default through value_or() and
// a refusal. A member of the wrong type throws BadCommand with the member's name in the message.
template <typename T>
std::optional<T> field(const nlohmann::json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    try {
        // nlohmann turns 1.5 into the int 1 without complaint, so fractions are refused before
        // get(). The BadCommand thrown here is no nlohmann exception and passes the catch below
        // unchanged.
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long>) {
            if (!it->is_number_integer()) {
                throw BadCommand(std::string(name) + " must be a whole number");
            }
        }
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw BadCommand(std::string(name) + " has the wrong type");
    }
}

std::optional<milliseconds> duration_field(const nlohmann::json& body, const char* name) {
    // Read as long long, so that 5000000000 reaches the range check whole instead of being cut
    // down to an int. Both ends are allowed: 0 and 3600000, which is one hour.
    const auto value = field<long long>(body, name);
    if (value && (*value < 0 || *value > 3'600'000)) {
        throw BadCommand(std::string(name) + " must be from 0 to 3600000");
    }
    return value ? std::optional(milliseconds(*value)) : std::nullopt;
}

int count_field(const nlohmann::json& body) {
    // A missing count means 1, but an explicit 0 is refused, not taken for the default.
    const int count = field<int>(body, "count").value_or(1);
    if (count < 1 || count > 1000) {
        throw BadCommand("count must be from 1 to 1000");
    }
    return count;
}

int status_field(const nlohmann::json& body, int fallback) {
    // The fallback depends on the caller: a swap fault answers 500 unless told otherwise, a canned
    // reply 200.
    const int status = field<int>(body, "status").value_or(fallback);
    if (status < 100 || status > 599) {
        throw BadCommand("status must be from 100 to 599");
    }
    return status;
}

// "body" as sent: a string goes out byte for byte, any other JSON value as its text.
std::string body_field(const nlohmann::json& body) {
    const auto it = body.find("body");
    if (it == body.end() || it->is_null()) {
        return {};
    }
    // dump() writes compact JSON, so {"a": 1} goes out as {"a":1}, while the string "abc" goes out
    // as abc without its quotes.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// What POST /champ-select (or the champ_select of POST /phase) asks to change.
ChampSelectChange champ_select_change(const nlohmann::json& body) {
    // A member the body leaves out arrives as nullopt, so {"champion":103} asks for a new champion
    // and nothing else.
    ChampSelectChange change;
    change.champion = field<int>(body, "champion");
    change.bench = field<std::vector<int>>(body, "bench");
    change.team = field<std::vector<int>>(body, "team");
    change.local_cell = field<int>(body, "local_cell");
    change.time_left = duration_field(body, "time_left_ms");
    return change;
}

// The wrong-types session: every field the companion reads is there, with a type it does not expect.
const char* const kWrongTypesSession =
    R"({"timer":{"adjustedTimeLeftInPhase":"45000","phase":7},)"
    R"("localPlayerCellId":"2","myTeam":{"cellId":2,"championId":103},)"
    R"("benchChampions":[{"championId":"22"},86,null],"benchEnabled":"true"})";

}  // namespace

ControlServer::ControlServer(Parts parts) : _parts(std::move(parts)) {
    _server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    Simulator& sim = _parts.simulator;
    Faults& faults = _parts.faults;

    _on("GET", "/state", [this, &sim, &faults](const nlohmann::json&) {
        ControlResult result;
        result.data = sim.state();
        result.data["faults"] = faults.to_json();
        result.data["port"] = _parts.lcu.port();
        result.data["streams"] = _parts.hub.to_json();
        return result;
    });
    _on("POST", "/phase", [&sim](const nlohmann::json& body) {
        const auto name = field<std::string>(body, "phase");
        const auto phase = name ? parse_phase(*name) : std::nullopt;
        if (!phase) {
            throw BadCommand("phase must be idle, ready-check, champ-select or in-game");
        }
        if (const auto player = field<std::string>(body, "player")) {
            if (*phase != Phase::kReadyCheck || *player != "decline") {
                throw BadCommand("player (decline) goes with the phase ready-check");
            }
            sim.start_declined_ready_check();
            return ControlResult{};
        }
        const auto shape = field<nlohmann::json>(body, "champ_select");
        if (shape) {
            if (*phase != Phase::kChampSelect || !shape->is_object()) {
                throw BadCommand("champ_select (an object) goes with the phase champ-select");
            }
            return sim.start_champ_select(champ_select_change(*shape));
        }
        sim.set_phase(*phase);
        return ControlResult{};
    });
    _on("POST", "/flow", [&sim](const nlohmann::json& body) {
        const auto automatic = field<bool>(body, "automatic");
        if (!automatic) {
            throw BadCommand("automatic (true or false) is needed");
        }
        sim.set_automatic(*automatic);
        return ControlResult{};
    });
    _on("POST", "/champ-select",
        [&sim](const nlohmann::json& body) { return sim.change_champ_select(champ_select_change(body)); });
    _on("POST", "/teammate", [&sim](const nlohmann::json& body) {
        const std::string action = field<std::string>(body, "action").value_or("");
        const auto champion = field<int>(body, "champion");
        const auto cell = field<int>(body, "cell");
        if (action == "take") {
            if (!champion) {
                throw BadCommand("take needs a champion");
            }
            return sim.teammate_take(*champion, cell);
        }
        if (action == "reroll") {
            return sim.teammate_reroll(cell, champion);
        }
        throw BadCommand("action must be take or reroll");
    });
    _on("POST", "/player", [&sim](const nlohmann::json& body) {
        const std::string action = field<std::string>(body, "action").value_or("");
        if (action == "accept" || action == "decline") {
            return sim.player_answer_ready_check(action == "accept");
        }
        if (action != "swap") {
            throw BadCommand("action must be swap, accept or decline");
        }
        const auto champion = field<int>(body, "champion");
        if (!champion) {
            throw BadCommand("swap needs a champion");
        }
        return sim.player_swap(*champion);
    });
    _on("POST", "/settings", [this, &sim](const nlohmann::json& body) {
        if (const auto cooldown = duration_field(body, "swap_cooldown_ms")) {
            sim.set_swap_cooldown(*cooldown);
        }
        if (const auto idle = duration_field(body, "idle_timeout_ms")) {
            _parts.lcu.set_idle_timeout(*idle);
        }
        return ControlResult{};
    });
    _on("POST", "/token", [this](const nlohmann::json& body) { return _change_token(body); });
    _on("POST", "/port", [this](const nlohmann::json& body) { return _move_port(body); });
    _on("POST", "/faults/swap", [this](const nlohmann::json& body) { return _arm_swap_fault(body); });
    _on("POST", "/faults/swap/release", [this, &sim](const nlohmann::json&) {
        const int released = sim.release_held_swaps();
        _parts.events("fault: " + std::to_string(released) + " held swap(s) released");
        return ControlResult{200, "", {{"released", released}}};
    });
    _on("POST", "/faults/session", [this](const nlohmann::json& body) { return _arm_reply(body); });
    _on("POST", "/faults/hang", [this, &faults](const nlohmann::json& body) {
        const auto duration = duration_field(body, "ms");
        const auto path = field<std::string>(body, "path");
        if (path && !path->starts_with('/')) {
            throw BadCommand("path must start with /");
        }
        faults.hang(duration, path);
        _parts.events("fault: not answering" + (path ? " " + *path : std::string()) +
                      (duration ? " for " + std::to_string(duration->count()) + " ms"
                                : std::string(" until released")));
        return ControlResult{};
    });
    _on("POST", "/faults/release", [this, &faults](const nlohmann::json&) {
        faults.release();
        _parts.events("fault: answering again");
        return ControlResult{};
    });
    _on("POST", "/faults/truncate", [this, &faults](const nlohmann::json& body) {
        const int count = count_field(body);
        faults.truncate_next(count);
        _parts.events("fault: the next " + std::to_string(count) + " answer(s) break off");
        return ControlResult{};
    });
    _on("POST", "/faults/stream", [this](const nlohmann::json& body) { return _stream_fault(body); });
    _on("POST", "/faults/portraits", [this](const nlohmann::json& body) { return _portrait_fault(body); });
    _on("GET", "/portraits", [this](const nlohmann::json&) {
        return ControlResult{200, "", _parts.portraits.to_json()};
    });
    _on("POST", "/faults/clear", [this, &faults](const nlohmann::json&) {
        faults.clear();
        _parts.events("fault: all cleared");
        return ControlResult{};
    });
    _on("GET", "/requests", [this](const nlohmann::json&) {
        return ControlResult{200, "", _parts.log.to_json()};
    });
    _on("DELETE", "/requests", [this](const nlohmann::json& body) {
        // With "through", only what was read up to that id goes: a request that arrives meanwhile stays.
        _parts.log.clear(field<long long>(body, "through"));
        return ControlResult{};
    });
    _on("GET", "/history", [&sim](const nlohmann::json&) { return ControlResult{200, "", sim.history()}; });
    _on("DELETE", "/history", [&sim](const nlohmann::json&) {
        sim.clear_history();
        return ControlResult{};
    });
    _on("GET", "/events", [this](const nlohmann::json&) {
        return ControlResult{200, "", _parts.event_log.to_json()};
    });
    _on("DELETE", "/events", [this](const nlohmann::json&) {
        _parts.event_log.clear();
        return ControlResult{};
    });
    _server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (response.status == 404) {
            const nlohmann::json error{{"error", "no command " + request.method + " " + request.path}};
            response.set_content(error.dump(), "application/json");
        }
    });
}

// A std::thread that is still joinable when destroyed ends the process, so it has to be joined
// first. This also covers a start() that threw after launching the thread.
ControlServer::~ControlServer() {
    stop();
}

// Wraps a command so that neither a bad body nor an exception it throws reaches httplib: each
// becomes a JSON reply with an "error" member.
void ControlServer::_on(const std::string& method, const std::string& path, Command command) {
    auto handler = [command = std::move(command)](const httplib::Request& request,
                                                  httplib::Response& response) {
        ControlResult result;
        try {
            nlohmann::json body = nlohmann::json::object();
            // An empty body counts as {}, so GET requests and commands without required members
            // work with no body at all.
            if (!request.body.empty()) {
                // With exceptions switched off, parse() reports bad text as a discarded value.
                // Valid JSON that is no object, such as [1], is refused by the same check, since
                // commands look members up by name.
                body = nlohmann::json::parse(request.body, nullptr, false);
                if (body.is_discarded() || !body.is_object()) {
                    throw BadCommand("the body must be a JSON object");
                }
            }
            result = command(body);
        } catch (const BadCommand& error) {
            result = ControlResult::refuse(400, error.what());
        } catch (const std::exception& error) {
            result = ControlResult::refuse(500, error.what());
        }
        response.status = result.status;
        const nlohmann::json reply = result.ok() ? result.data : nlohmann::json{{"error", result.message}};
        // Text that is not valid UTF-8 would make a plain dump() throw, and this line is outside
        // the try. The replace handler puts U+FFFD in place of the bad bytes.
        response.set_content(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             "application/json");
    };
    const std::string pattern = path;  // the paths hold no regex characters but '/'
    // Whatever is neither GET nor POST is registered as DELETE, so another method needs a branch
    // of its own here.
    if (method == "GET") {
        _server.Get(pattern, handler);
    } else if (method == "POST") {
        _server.Post(pattern, handler);
    } else {
        _server.Delete(pattern, handler);
    }
}

int ControlServer::start(int port) {
    // For port 0 the port httplib picked is written back into the parameter, which start()
    // returns. Binding happens on the caller's thread, so a failure can be thrown from here.
    const bool bound = port == 0 ? (port = _server.bind_to_any_port("127.0.0.1")) > 0
                                 : _server.bind_to_port("127.0.0.1", port);
    if (!bound) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " for control");
    }
    // listen_after_bind() blocks for as long as the server runs, hence the thread.
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // The caller gets the port only once the server reports that it is running. The wait is capped
    // at ten seconds on the steady clock, which changes of the system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the control server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void ControlServer::stop() {
    // Nothing happens before start() or on a second call. The server has to stop first, because
    // join() waits for listen_after_bind() to return.
    if (_thread.joinable()) {
        _server.stop();
        _thread.join();
    }
}

ControlResult ControlServer::_arm_swap_fault(const nlohmann::json& body) {
    const int count = count_field(body);
    SwapFault fault;
    fault.answer_delay = duration_field(body, "answer_delay_ms").value_or(milliseconds(0));
    if (body.contains("status") || body.contains("body")) {
        fault.reply = CannedReply{status_field(body, 500), body_field(body),
                                  field<std::string>(body, "content_type").value_or("application/json")};
    }
    if (const auto effect = field<std::string>(body, "effect")) {
        SwapPlan plan;
        if (*effect == "now") {
            plan.effect = SwapEffect::kNow;
        } else if (*effect == "late") {
            plan.effect = SwapEffect::kLate;
            plan.delay = duration_field(body, "effect_delay_ms");
        } else if (*effect == "never") {
            plan.effect = SwapEffect::kNever;
        } else if (*effect == "teammate-first") {
            plan.effect = SwapEffect::kTakenFirst;
        } else {
            throw BadCommand("effect must be now, late, never or teammate-first");
        }
        fault.plan = plan;
    }
    _parts.faults.add_swap_faults(count, fault);
    std::string text = "fault: the next " + std::to_string(count) + " swap(s)";
    if (fault.reply) {
        text += " answer " + std::to_string(fault.reply->status);
    }
    if (fault.answer_delay.count() > 0) {
        text += " answer after " + std::to_string(fault.answer_delay.count()) + " ms";
    }
    if (fault.plan) {
        text += " take effect " + *field<std::string>(body, "effect");
    }
    _parts.events(text);
    return {};
}

ControlResult ControlServer::_arm_reply(const nlohmann::json& body) {
    const std::string kind = field<std::string>(body, "kind").value_or("raw");
    const std::string path = field<std::string>(body, "path").value_or("/lol-champ-select/v1/session");
    CannedReply reply;
    reply.status = status_field(body, 200);
    // The type does not follow the kind: the HTML of not-json is also labelled application/json
    // unless the command says otherwise.
    reply.content_type = field<std::string>(body, "content_type").value_or("application/json");
    if (kind == "wrong-types") {
        reply.body = kWrongTypesSession;
    } else if (kind == "not-json") {
        reply.body = "<html><body>upstream connect error</body></html>";
    } else if (kind == "array") {
        // Wraps the session in a one-element array, valid JSON of the wrong shape, or gives [{}]
        // when there is no session. It is a snapshot from the moment of arming and does not follow
        // later changes.
        const auto session = _parts.simulator.session();
        reply.body = nlohmann::json::array({session.value_or(nlohmann::json::object())}).dump();
    } else if (kind == "empty") {
        reply.body.clear();
    } else if (kind == "raw") {
        reply.body = body_field(body);
    } else {
        throw BadCommand("kind must be wrong-types, not-json, array, empty or raw");
    }
    // No count means until cleared here, whereas count_field() alone would make it 1, hence the
    // contains() test.
    const std::optional<int> count = body.contains("count") ? std::optional(count_field(body)) : std::nullopt;
    _parts.faults.set_reply(path, reply, count);
    _parts.events("fault: " + path + " answers " + std::to_string(reply.status) + " " + kind +
                  (count ? " " + std::to_string(*count) + " time(s)" : std::string(" until cleared")));
    return {};
}

ControlResult ControlServer::_stream_fault(const nlohmann::json& body) {
    const std::string kind = field<std::string>(body, "kind").value_or("");
    Faults& faults = _parts.faults;
    if (kind == "refuse") {
        faults.set_stream_refused(true);
        _parts.events("fault: event stream upgrades answered 403 until cleared");
    } else if (kind == "drop") {
        const int dropped = _parts.hub.drop_all();
        _parts.events("fault: " + std::to_string(dropped) + " event stream(s) cut");
        return {200, "", {{"streams", dropped}}};
    } else if (kind == "delay") {
        const auto delay = duration_field(body, "ms");
        if (!delay) {
            throw BadCommand("delay needs ms");
        }
        faults.set_stream_delay(*delay);
        _parts.events("fault: events sent " + std::to_string(delay->count()) + " ms after their change");
    } else if (kind == "malformed") {
        const int streams = _parts.hub.send_malformed();
        _parts.events("fault: frames nobody can read sent to " + std::to_string(streams) +
                      " event stream(s)");
        return {200, "", {{"streams", streams}}};
    } else if (kind == "no-welcome") {
        faults.set_no_welcome(true);
        _parts.events("fault: new event streams get no welcome until cleared");
    } else if (kind == "cut-on-subscribe") {
        faults.set_cut_on_subscribe(true);
        _parts.events("fault: event streams are cut as soon as they subscribe, until cleared");
    } else {
        throw BadCommand("kind must be refuse, drop, delay, malformed, no-welcome or cut-on-subscribe");
    }
    return {};
}

ControlResult ControlServer::_portrait_fault(const nlohmann::json& body) {
    const auto kind = parse_portrait_fault_kind(field<std::string>(body, "kind").value_or(""));
    if (!kind) {
        throw BadCommand("kind must be missing, corrupt, oversized or slow");
    }
    PortraitFault fault;
    fault.kind = *kind;
    std::string text = "fault: champion pictures " + std::string(portrait_fault_name(*kind));
    if (*kind == PortraitFaultKind::kSlow) {
        const auto delay = duration_field(body, "ms");
        if (!delay) {
            throw BadCommand("slow needs ms");
        }
        fault.delay = *delay;
        text += " (" + std::to_string(delay->count()) + " ms)";
    }
    // Read without field(), so that the message can name the offending element. Absent or null
    // leaves fault.ids unset, but an empty list is refused.
    if (const auto ids = body.find("ids"); ids != body.end() && !ids->is_null()) {
        if (!ids->is_array() || ids->empty()) {
            throw BadCommand("ids must be a list of champion ids");
        }
        // Creates the empty set inside the optional, which the insert below dereferences.
        fault.ids.emplace();
        text += " for";
        for (const nlohmann::json& id : *ids) {
            // A test that names a champion the table lacks would wait for a fault that never comes.
            if (!id.is_number_integer() || find_champion(id.get<int>()) == nullptr) {
                throw BadCommand("ids: " + id.dump() + " is no champion of the table");
            }
            fault.ids->insert(id.get<int>());
            text += " " + describe_champion(id.get<int>());
        }
    }
    if (body.contains("count")) {
        fault.remaining = count_field(body);
        text += ", the next " + std::to_string(*fault.remaining) + " request(s)";
    } else {
        text += ", until cleared";
    }
    _parts.faults.set_portrait_fault(std::move(fault));
    _parts.events(text);
    return {};
}

ControlResult ControlServer::_change_token(const nlohmann::json& body) {
    std::string token = field<std::string>(body, "token").value_or("");
    // Absent, null and empty all ask for a generated token, which then passes the same ':' check
    // as a given one.
    if (token.empty()) {
        token = make_token();
    }
    if (token.find(':') != std::string::npos) {
        throw BadCommand("a token cannot hold ':'");
    }
    const bool rewrite = field<bool>(body, "rewrite_lockfile").value_or(false);
    // The new token is in force before the lockfile names it, so a client that reads the rewritten
    // file is not turned away. Without the rewrite, a client still using the old token gets
    // kWrong.
    _parts.credentials.set_token(token);
    if (rewrite) {
        _parts.lockfiles.rewrite(token);
    }
    _parts.events(rewrite ? "control: token changed, lockfile rewritten" : "control: token changed");
    // The reply carries the token, since the caller may not have chosen it; the event text leaves
    // it out.
    return {200, "", {{"token", token}}};
}

ControlResult ControlServer::_move_port(const nlohmann::json& body) {
    const int wanted = field<int>(body, "port").value_or(0);
    if (wanted < 0 || wanted > 65535) {
        throw BadCommand("port must be from 0 to 65535");
    }
    const int old_port = _parts.lcu.port();
    int port = 0;
    try {
        port = _parts.lcu.move_to(wanted);
    } catch (const std::runtime_error& error) {
        return ControlResult::refuse(409, error.what());
    }
    _parts.lockfiles.move(port, _parts.credentials.token());
    _parts.events("control: moved from port " + std::to_string(old_port) + " to port " +
                  std::to_string(port) + ", lockfile rewritten");
    return {200, "", {{"port", port}}};
}

}  // namespace kestrova::sim
