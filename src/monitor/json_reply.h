#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "lcu/http_session.h"

namespace kestrova {

// The JSON of a 200 reply, in the order it came; absent for any other status or a body that is not JSON.
inline std::optional<nlohmann::ordered_json> json_reply(const HttpReply& reply) {
    if (reply.status != 200) {
        return std::nullopt;
    }
    auto value = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional(std::move(value));
}

}  // namespace kestrova
