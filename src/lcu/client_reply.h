#pragma once

// What the client's answers mean: the decoded body of a read, the outcome of an action.
#include <nlohmann/json.hpp>
#include <optional>

#include "lcu/http_session.h"

namespace kestrova {

// A read's answer. `status` 0 means that no exchange with the client took place.
struct GetResult {
    // The decoded reply; absent unless the status is 200 and the body is JSON other than null.
    std::optional<nlohmann::json> data;
    int status = 0;
};

// An action's answer (a POST).
struct PostResult {
    // True for the statuses 200, 201 and 204.
    bool ok = false;
    int status = 0;
    // The decoded reply (absent for a JSON null), an empty object when it is not JSON, or
    // {"error": description} when no exchange took place.
    std::optional<nlohmann::json> body;
};

// What a read makes of a finished exchange: the decoded body of a 200 reply, else the status alone.
GetResult to_get_result(const HttpReply& reply);
// What an action makes of a finished exchange.
PostResult to_post_result(const HttpReply& reply);

}  // namespace kestrova
