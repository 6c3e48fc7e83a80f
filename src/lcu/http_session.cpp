#include "lcu/http_session.h"

#include <curl/curl.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "lcu/curl_handle.h"
#include "os/platform.h"

namespace kestrova {
namespace {

// The authorities the TLS library trusts by default, in PEM form: its bundle file where it names one
// (OpenSSL), else the system's own store (Schannel, which names no file).
std::string default_authorities(CURL* c) {
    char* default_bundle = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CAINFO, &default_bundle) == CURLE_OK && default_bundle != nullptr) {
        return read_file(std::filesystem::path(default_bundle)).value_or(std::string());
    }
    return system_root_certificates();
}

// CURLOPT_CAINFO alone would replace the default authorities, so that only the extra ones were trusted
// (with Schannel too: a bundle given to it becomes the only trust). Instead the default authorities and
// the extra ones go in together as one in-memory bundle; a default CA folder (CURLOPT_CAPATH) is left as
// it is and still applies.
void trust_extra_bundle(CURL* c, const std::filesystem::path& extra_ca_file) {
    const std::optional<std::string> extra = read_file(extra_ca_file);
    if (!extra) {
        // Unreadable: name the file anyway, so that every request fails and says which file is wrong.
        const std::u8string name = extra_ca_file.u8string();
        curl_easy_setopt(c, CURLOPT_CAINFO, reinterpret_cast<const char*>(name.c_str()));
        return;
    }
    std::string bundle = default_authorities(c);
    bundle += "\n";
    bundle += *extra;
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
}

// A write callback that appends to the std::string at `target`.
size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

struct HttpSession::Handle {
    HttpOptions options;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string body;
};

long detail::tls_versions(unsigned version_num, std::string_view tls_library) {
    constexpr unsigned kRenegotiationFixed = 0x081000;  // 8.16.0
    if (version_num < kRenegotiationFixed && tls_library.find("Schannel") != std::string_view::npos) {
        return CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2;
    }
    return CURL_SSLVERSION_DEFAULT;
}

void detail::global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_slist* detail::prepare_handle(CURL* c, const HttpOptions& options, std::string& body, char* error) {
    detail::global_init_once();
    curl_easy_reset(c);
    body.clear();
    error[0] = '\0';
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An exchange dropped while its name is still being looked up (a stop, a lost connection) leaves the
    // look-up's thread to finish on its own rather than waiting for it: the loop never stands still for DNS.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (!options.use_proxy) {
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    // The time-outs bound each wait, not the whole exchange: connecting, then any stall in the data.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, options.reuse_idle_limit_s);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.verify_peer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.verify_peer ? 2L : 0L);
    // Schannel checks revocation: an unreachable revocation server, or an authority that names none,
    // must not fail the request. Other TLS libraries here check no revocation and ignore this.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    static const long tls = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return detail::tls_versions(info->version_num, info->ssl_version != nullptr ? info->ssl_version : "");
    }();
    curl_easy_setopt(c, CURLOPT_SSLVERSION, tls);
    if (options.extra_ca_file) {
        trust_extra_bundle(c, *options.extra_ca_file);
    }
    if (options.user) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, options.user->c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.value_or("").c_str());
    }
    return headers;
}

HttpSession::HttpSession(const HttpOptions& options) : _handle(std::make_unique<Handle>()) {
    _handle->options = options;
    _handle->curl = curl_easy_init();
}

HttpSession::~HttpSession() {
    if (_handle->curl != nullptr) {
        curl_easy_cleanup(_handle->curl);
    }
    curl_slist_free_all(_handle->headers);
}

std::string HttpSession::malformed_address_error() {
    return curl_easy_strerror(CURLE_URL_MALFORMAT);
}

HttpReply HttpSession::get(const std::string& url) {
    return _perform(url, false);
}

HttpReply HttpSession::post(const std::string& url) {
    return _perform(url, true);
}

HttpReply HttpSession::_perform(const std::string& url, bool is_post) {
    Handle& h = *_handle;
    HttpReply reply;
    if (h.curl == nullptr) {
        reply.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return reply;
    }
    curl_slist* const old_headers = h.headers;
    h.headers = detail::prepare_handle(h.curl, h.options, h.body, h.error);
    curl_slist_free_all(old_headers);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    if (is_post) {
        curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE, 0L);
    } else {
        curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl_easy_perform(h.curl);
    if (code != CURLE_OK) {
        reply.error = h.error[0] != '\0' ? std::string(h.error) : std::string(curl_easy_strerror(code));
        return reply;
    }
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(h.body);
    h.body = std::string();
    return reply;
}

}  // namespace kestrova
