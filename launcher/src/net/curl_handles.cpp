/*
 * Frees curl header lists after zeroing each line, so tokens in header lines do not outlive the
 * list.
 */
#include "net/curl_handles.h"

#include <cstring>

#include "velmora/base/secret_text.h"

namespace velmora::net::detail {

void free_wiped_slist(curl_slist* list) noexcept {
  for (curl_slist* node = list; node != nullptr; node = node->next) {
    secure_zero(node->data, std::strlen(node->data));
  }
  curl_slist_free_all(list);
}

}  // namespace velmora::net::detail
