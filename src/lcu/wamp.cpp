/*
 * Turns a resource URI into a topic, a topic into the subscribe message, and an incoming message
 * into a ClientEvent. The parser checks each element's type before reading it, because the JSON
 * library's typed getters throw on a mismatch. No state is kept between calls.
 */
#include "lcu/wamp.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrova {
namespace {

constexpr int kSubscribe = 5;
constexpr int kEvent = 8;

constexpr std::array<std::pair<std::string_view, ClientEvent::Kind>, 3> kKinds{{
    {"Create", ClientEvent::Kind::kCreate},
    {"Update", ClientEvent::Kind::kUpdate},
    {"Delete", ClientEvent::Kind::kDelete},
}};

}  // namespace

std::string event_topic(std::string_view uri) {
    std::string topic = "OnJsonApiEvent";
    topic += uri;
    // Replacing starts after the prefix: "/a-b/v1" gives "OnJsonApiEvent_a-b_v1", with the hyphen
    // kept.
    std::replace(topic.begin() + static_cast<std::ptrdiff_t>(std::string_view("OnJsonApiEvent").size()),
                 topic.end(), '/', '_');
    return topic;
}

std::string subscribe_message(std::string_view topic) {
    return nlohmann::json::array({kSubscribe, std::string(topic)}).dump();
}

std::optional<ClientEvent> parse_client_event(std::string_view message) {
    // With exceptions turned off, bad JSON yields a discarded value, which the next check catches.
    nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
    // [8, topic, {"data": ..., "eventType": ..., "uri": ...}]
    if (parsed.is_discarded() || !parsed.is_array() || parsed.size() < 3 || !parsed[0].is_number_integer() ||
        parsed[0].get<std::int64_t>() != kEvent || !parsed[2].is_object()) {
        return std::nullopt;
    }
    // Not const, so that `data` can be moved out below instead of copied.
    nlohmann::json& payload = parsed[2];
    const auto uri = payload.find("uri");
    const auto type = payload.find("eventType");
    if (uri == payload.end() || !uri->is_string() || type == payload.end() || !type->is_string()) {
        return std::nullopt;
    }
    const auto known = std::find_if(kKinds.begin(), kKinds.end(), [&type](const auto& kind) {
        return kind.first == type->get_ref<const std::string&>();
    });
    if (known == kKinds.end()) {
        return std::nullopt;
    }
    ClientEvent event;
    event.kind = known->second;
    event.uri = uri->get<std::string>();
    // Missing data is no error: event.data then stays null, as it does for an explicit null.
    if (const auto data = payload.find("data"); data != payload.end()) {
        event.data = std::move(*data);
    }
    return event;
}

}  // namespace kestrova
