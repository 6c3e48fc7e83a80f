#include "recording_proxy.h"

#include <stdexcept>

namespace kestrova::testing {

RecordingProxy::RecordingProxy() {
    _server.set_tcp_nodelay(true);
    // Called for every request before it is answered (CONNECT then gets 404): the record is there by the
    // time the client has its answer.
    _server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(_mutex);
        _requests.push_back(request.method + " " + request.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        throw std::runtime_error("the proxy stand-in cannot bind a port");
    }
    _thread = std::thread([this] { _server.listen_after_bind(); });
    while (!_server.is_running()) {
        std::this_thread::yield();
    }
}

RecordingProxy::~RecordingProxy() {
    _server.stop();
    _thread.join();
}

std::vector<std::string> RecordingProxy::requests() {
    std::lock_guard lock(_mutex);
    return _requests;
}

}  // namespace kestrova::testing
