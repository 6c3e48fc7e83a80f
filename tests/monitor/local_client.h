#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "https_test_server.h"
#include "temp_dir.h"

namespace kestrova::testing {

// A League client stand-in inside the test process: a real HTTPS server whose replies the test sets,
// found through a lockfile under a temporary LOCALAPPDATA. It has no event stream: an upgrade to one is
// refused, and counted apart from the requests.
class LocalClient {
  public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    struct Request {
        std::string method;
        std::string path;
        bool authorized = false;
    };

    explicit LocalClient(std::string token = "local-token");
    // Answers whatever is held, then stops the server, whose handlers use this object.
    ~LocalClient();
    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    // Writes the lockfile that discovery finds (port and token of this server unless given).
    void write_lockfile(std::optional<int> port = std::nullopt,
                        std::optional<std::string> token = std::nullopt);
    void remove_lockfile();
    int port() const { return _server.port(); }
    // Requests carrying another token are answered 401.
    void set_token(std::string token);

    // The reply for a method and path; unknown paths answer 404 with a JSON error.
    void reply(const std::string& method, const std::string& path, Reply reply);
    void session(const nlohmann::json& session) {
        reply("GET", "/lol-champ-select/v1/session", {200, session.dump()});
    }
    void no_session() {
        reply("GET", "/lol-champ-select/v1/session", {404, R"({"message":"No active delegate"})"});
    }

    // Requests for `method` and `path` are counted when they arrive but get no answer until `release`:
    // a request that hangs for as long as the test wants.
    void hold(const std::string& method, const std::string& path);
    // Answers every held request (with the replies set by then) and holds nothing any more.
    void release();
    // How many requests wait for `release` now.
    int waiting();

    // How many times the event stream was asked for.
    int stream_attempts();

    std::vector<Request> requests();
    // How many requests had this method and path.
    int count(const std::string& method, const std::string& path);
    void clear_requests();

  private:
    void handle(const httplib::Request& request, httplib::Response& response);

    TempDir _local;
    ScopedEnv _env;
    ScopedEnv _no_programs{"PROGRAMFILES", nullptr};
    ScopedEnv _no_programs_x86{"PROGRAMFILES(X86)", nullptr};
    HttpsTestServer _server;
    std::mutex _mutex;
    std::string _token;
    std::map<std::pair<std::string, std::string>, Reply> _replies;
    std::set<std::pair<std::string, std::string>> _held;
    std::condition_variable _released;
    int _waiting = 0;
    int _stream_attempts = 0;
    std::vector<Request> _requests;
};

}  // namespace kestrova::testing
