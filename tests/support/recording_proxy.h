#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace kestrova::testing {

// A plain HTTP server on 127.0.0.1 posing as the user's proxy: it answers nothing useful and keeps the
// first line of every request it receives ("CONNECT host:port").
class RecordingProxy {
  public:
    RecordingProxy();
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<std::string> requests();

  private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::vector<std::string> _requests;
};

// Every proxy variable libcurl reads names `proxy_url`, and none exempts any host, for one scope.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::string& proxy_url)
        : _https("https_proxy", proxy_url.c_str()),
          _https_upper("HTTPS_PROXY", proxy_url.c_str()),
          _all("all_proxy", proxy_url.c_str()),
          _all_upper("ALL_PROXY", proxy_url.c_str()),
          _no("no_proxy", nullptr),
          _no_upper("NO_PROXY", nullptr) {}

  private:
    ScopedEnv _https, _https_upper, _all, _all_upper, _no, _no_upper;
};

}  // namespace kestrova::testing
