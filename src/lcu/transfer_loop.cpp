#include "lcu/transfer_loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <vector>

#include "lcu/curl_handle.h"

namespace kestrova {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    HttpOptions options;
    char error[CURL_ERROR_SIZE] = {};
    std::string body;
    TransferLoop::Done done;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
    }
};

using Finished = std::pair<std::unique_ptr<Transfer>, HttpReply>;

}  // namespace

struct TransferLoop::Impl {
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;
    // Handles of finished exchanges, kept for the next request with the same options: each keeps the TLS
    // sessions it made, so that its next new connection resumes one.
    std::vector<std::unique_ptr<Transfer>> idle;

    std::unique_ptr<Transfer> take_idle(const HttpOptions& options) {
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if ((*it)->options == options) {
                std::unique_ptr<Transfer> transfer = std::move(*it);
                idle.erase(it);
                return transfer;
            }
        }
        return nullptr;
    }
    void keep(std::unique_ptr<Transfer> transfer) {
        constexpr size_t kMostIdle = 4;
        transfer->done = nullptr;
        idle.push_back(std::move(transfer));
        if (idle.size() > kMostIdle) {
            idle.erase(idle.begin());
        }
    }

    void drive() {
        int running = 0;
        curl_multi_perform(multi, &running);
    }
    void remove(Transfer& transfer) { curl_multi_remove_handle(multi, transfer.curl); }

    // The exchanges that have ended, taken out of the loop, with their replies. Their `done` is called
    // after all are collected: it may start new exchanges or abort the rest.
    std::vector<Finished> collect() {
        std::vector<Finished> finished;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const auto found = transfers.find(message->easy_handle);
            if (found == transfers.end()) {
                continue;
            }
            const CURLcode code = message->data.result;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            transfers.erase(found);
            remove(*transfer);
            HttpReply reply;
            if (code == CURLE_OK) {
                curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(transfer->body);
            } else {
                reply.error = transfer->error[0] != '\0' ? std::string(transfer->error)
                                                         : std::string(curl_easy_strerror(code));
            }
            finished.emplace_back(std::move(transfer), std::move(reply));
        }
        return finished;
    }
};

TransferLoop::TransferLoop() : _impl(std::make_unique<Impl>()) {
    detail::global_init_once();
    _impl->multi = curl_multi_init();
    // Room for the connections of the few requests that can be under way at once, kept for reuse.
    curl_multi_setopt(_impl->multi, CURLMOPT_MAXCONNECTS, 8L);
}

TransferLoop::~TransferLoop() {
    abort_all();
    curl_multi_cleanup(_impl->multi);
}

void TransferLoop::start(HttpMethod method, const std::string& url, const HttpOptions& options, Done done) {
    std::unique_ptr<Transfer> transfer = _impl->take_idle(options);
    if (!transfer) {
        transfer = std::make_unique<Transfer>();
        transfer->curl = curl_easy_init();
        transfer->options = options;
        if (transfer->curl == nullptr || _impl->multi == nullptr) {
            HttpReply reply;
            reply.error = curl_easy_strerror(CURLE_FAILED_INIT);
            done(std::move(reply));
            return;
        }
    }
    transfer->done = std::move(done);
    CURL* c = transfer->curl;
    curl_slist* const old_headers = transfer->headers;
    transfer->headers = detail::prepare_handle(c, options, transfer->body, transfer->error);
    curl_slist_free_all(old_headers);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (method == HttpMethod::kPost) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_multi_add_handle(_impl->multi, c);
    _impl->transfers.emplace(c, std::move(transfer));
    _impl->drive();  // the request leaves now, not at the next `run`
}

void TransferLoop::run(std::chrono::milliseconds timeout) {
    // A `start` drives every exchange and may finish some (its own, or others under way): those are
    // handled now. Sleeping first would leave them waiting for the whole timeout, with nothing left on
    // the sockets to end it.
    std::vector<Finished> finished = _impl->collect();
    if (finished.empty()) {
        const int timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
        curl_multi_poll(_impl->multi, nullptr, 0, timeout_ms, nullptr);
        _impl->drive();
        finished = _impl->collect();
    }
    for (auto& [transfer, reply] : finished) {
        Done done = std::move(transfer->done);
        _impl->keep(std::move(transfer));
        done(std::move(reply));
    }
}

void TransferLoop::wakeup() {
    curl_multi_wakeup(_impl->multi);
}

void TransferLoop::abort_all() {
    for (auto& [curl, transfer] : _impl->transfers) {
        _impl->remove(*transfer);
    }
    _impl->transfers.clear();
}

std::size_t TransferLoop::size() const {
    return _impl->transfers.size();
}

}  // namespace kestrova
