#pragma once

// The client's event stream speaks WAMP 1.0: JSON arrays told apart by their first element. Only what
// the companion needs: subscribing, and reading the events of the topics it subscribed to.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// One change the client announced: `uri` is the resource, `data` its new value (null when deleted).
struct ClientEvent {
    enum class Kind { kCreate, kUpdate, kDelete };
    Kind kind = Kind::kUpdate;
    std::string uri;
    nlohmann::json data;
};

// The topic that carries the events of `uri`: "OnJsonApiEvent" and the URI with "/" made "_".
std::string event_topic(std::string_view uri);
// The message that subscribes to `topic`.
std::string subscribe_message(std::string_view topic);

// Reads one text message of the stream. An event of a kind the client documents, with a URI, comes back;
// anything else (the welcome, another message type, text that is not JSON, an event of an unknown kind
// or without a URI) is absent. Never throws.
std::optional<ClientEvent> parse_client_event(std::string_view message);

}  // namespace kestrova
