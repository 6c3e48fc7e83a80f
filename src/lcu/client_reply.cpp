#include "lcu/client_reply.h"

#include <utility>

namespace kestrova {

GetResult to_get_result(const HttpReply& reply) {
    const int status = static_cast<int>(reply.status);
    if (status != 200) {
        return {std::nullopt, status};
    }
    nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
    if (value.is_discarded() || value.is_null()) {
        return {std::nullopt, 200};
    }
    return {std::move(value), 200};
}

PostResult to_post_result(const HttpReply& reply) {
    const int status = static_cast<int>(reply.status);
    if (status == 0) {
        return {false, 0, nlohmann::json{{"error", reply.error}}};
    }
    std::optional<nlohmann::json> body = nlohmann::json::object();
    nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
    if (!value.is_discarded()) {
        body = value.is_null() ? std::nullopt : std::optional<nlohmann::json>(std::move(value));
    }
    return {status == 200 || status == 201 || status == 204, status, std::move(body)};
}

}  // namespace kestrova
