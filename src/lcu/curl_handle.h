#pragma once

// How the client link's libcurl handles are set up; for the files of src/lcu only.
#include <curl/curl.h>

#include <string>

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

}  // namespace kestrova::detail
