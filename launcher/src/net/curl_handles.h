// libcurl's handles, each declared once for the network code (velmora/base/c_handle.h says how they
// are held).
//
// None of these is thread-safe: a handle is used by one thread at a time (in practice the client's
// network thread; a request's URL and header list are built by the caller and then handed over).
#pragma once

#include <curl/curl.h>

#include "velmora/base/c_handle.h"

namespace velmora::net::detail {

// Header lines may carry a bearer token: each string is wiped before the list is freed.
void free_wiped_slist(curl_slist* list) noexcept;

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlMulti = Owned<CURLM, curl_multi_cleanup>;
using CurlShare = Owned<CURLSH, curl_share_cleanup>;
using CurlUrl = Owned<CURLU, curl_url_cleanup>;
using CurlSlist = Owned<curl_slist, free_wiped_slist>;

// Appends a copy of `line` (NUL-terminated) to the list; false when curl is out of memory, the
// list then being unchanged.
[[nodiscard]] inline bool slist_append(CurlSlist& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) {
    return false;
  }
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

}  // namespace velmora::net::detail
