/*
 * Turns WAMP messages from JSON text into request values, and welcomes and events into JSON text.
 * The functions share no state.
 */
#include "wamp.h"

#include <nlohmann/json.hpp>

namespace kestrova::sim {

std::string topic_for_uri(std::string_view uri) {
    std::string topic(kAllEventsTopic);
    // The URI's leading slash supplies the underscore after the prefix; an empty URI gives the
    // all-events topic itself.
    for (const char c : uri) {
        topic.push_back(c == '/' ? '_' : c);
    }
    return topic;
}

std::optional<WampRequest> parse_wamp_request(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which is not an array and so
    // fails the next check. The size test there must precede the indexing; elements after the
    // second are ignored.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_array() || message.size() < 2 || !message[0].is_number_integer() ||
        !message[1].is_string()) {
        return std::nullopt;
    }
    const auto type = message[0].get<long long>();
    if (type != static_cast<long long>(WampType::kSubscribe) &&
        type != static_cast<long long>(WampType::kUnsubscribe)) {
        return std::nullopt;
    }
    return WampRequest{static_cast<WampType>(type), message[1].get<std::string>()};
}

std::string wamp_welcome(std::string_view session_id) {
    return nlohmann::json::array({static_cast<int>(WampType::kWelcome), session_id, 1, "client-sim"}).dump();
}

std::string wamp_event(std::string_view topic, std::string_view payload) {
    // The payload is already JSON text: it is made once and framed once per topic.
    return "[" + std::to_string(static_cast<int>(WampType::kEvent)) + "," + nlohmann::json(topic).dump() +
           "," + std::string(payload) + "]";
}

}  // namespace kestrova::sim
