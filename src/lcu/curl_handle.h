#pragma once

// How the client link's libcurl handles are set up; for the files of src/lcu only.
#include <curl/curl.h>

#include <cstddef>

#include "lcu/http_session.h"

namespace kestrova::detail {

// libcurl's global set-up, done once before the first handle.
void global_init_once();

// Applies `options` to a fresh easy handle; returns its header list, which the caller frees after the
// handle (curl_slist_free_all).
curl_slist* configure_handle(CURL* handle, const HttpOptions& options);

// A write callback that appends to the std::string at `target`.
size_t append_body(char* data, size_t size, size_t count, void* target);

}  // namespace kestrova::detail
