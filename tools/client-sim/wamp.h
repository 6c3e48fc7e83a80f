#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sim {

// The client's event stream speaks WAMP 1.0: JSON arrays told apart by their first element.
enum class WampType {
    kWelcome = 0,      // [0, sessionId, 1, serverIdent], server to client
    kSubscribe = 5,    // [5, topic], client to server
    kUnsubscribe = 6,  // [6, topic], client to server
    kEvent = 8,        // [8, topic, payload], server to client
};

// The topic that receives every event.
inline constexpr std::string_view kAllEventsTopic = "OnJsonApiEvent";

// A subscribe or unsubscribe from a client.
struct WampRequest {
    WampType type;
    std::string topic;
};

// "OnJsonApiEvent_lol-champ-select_v1_session" for "/lol-champ-select/v1/session".
std::string topic_for_uri(std::string_view uri);

// A subscribe or unsubscribe; absent for anything else (other types, other shapes, not JSON).
std::optional<WampRequest> parse_wamp_request(std::string_view text);

// [0, "<session_id>", 1, "client-sim"].
std::string wamp_welcome(std::string_view session_id);

// [8, "<topic>", <payload>], where `payload` is JSON text.
std::string wamp_event(std::string_view topic, std::string_view payload);

}  // namespace kestrova::sim
