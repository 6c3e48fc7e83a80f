#pragma once

// How the client link's libcurl handles are set up; for the files of src/lcu only.
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "lcu/http_session.h"

namespace kestrova::detail {

// libcurl's global set-up, done once before the first handle.
void global_init_once();

// Sets `handle` up for one request as `options` say, the reply's body appended to `body` and a failure
// described in `error` (CURL_ERROR_SIZE). Everything left from an earlier request goes first, its
// connections and TLS sessions aside: libcurl 7.88 counts a handle's retries on reused connections
// that died across all its requests, and fails the fifth. Returns the header list, which the caller
// frees once the handle is reset again or cleaned up (curl_slist_free_all).
curl_slist* prepare_handle(CURL* handle, const HttpOptions& options, std::string& body, char* error);

// The CURLOPT_SSLVERSION for a libcurl of `version_num` (as curl_version_info reports it) over the TLS
// library named `tls_library`. libcurl before 8.16 decrypts under Schannel before a renegotiation has
// completed and then fails now and then (SEC_E_CONTEXT_EXPIRED), and Schannel presents TLS 1.3's session
// tickets as renegotiations: where the two meet, connections stay at TLS 1.2. Elsewhere, the default.
long tls_versions(unsigned version_num, std::string_view tls_library);

}  // namespace kestrova::detail
