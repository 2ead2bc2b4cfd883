// RAII owners of libcurl's C handles, declared once for the network code.
//
// None of these is thread-safe: a handle is used by one thread at a time (in practice the client's
// network thread; a request's URL and header list are built by the caller and then handed over).
#pragma once

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "velmora/base/secret_text.h"

namespace velmora::net::detail {

struct EasyCleanup {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ShareCleanup {
  void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
// Header lines may carry a bearer token: each string is wiped before the list is freed.
struct SlistCleanup {
  void operator()(curl_slist* list) const noexcept {
    for (curl_slist* node = list; node != nullptr; node = node->next) {
      secure_zero(node->data, std::strlen(node->data));
    }
    curl_slist_free_all(list);
  }
};

using CurlEasy = std::unique_ptr<CURL, EasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, MultiCleanup>;
using CurlShare = std::unique_ptr<CURLSH, ShareCleanup>;
using CurlUrl = std::unique_ptr<CURLU, UrlCleanup>;
using CurlSlist = std::unique_ptr<curl_slist, SlistCleanup>;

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
