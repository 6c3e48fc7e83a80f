/*
 * Builds the JSON body for a failed request, repeating the HTTP status inside it and leaving the
 * details as an empty object.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestrova::sim {

// The client's error body: {"errorCode":"RPC_ERROR","httpStatus":404,"message":"..."}.
inline nlohmann::json rpc_error(int status, std::string message) {
    return {{"errorCode", "RPC_ERROR"},
            {"httpStatus", status},
            {"implementationDetails", nlohmann::json::object()},
            {"message", std::move(message)}};
}

}  // namespace kestrova::sim
